#include "window/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <tuple>

#include "index/errors.h"
#include "index/index_file.h"
#include "settings/languages.h"
#include "settings/settings_store.h"
#include "window/shared/design.h"
#include "window/shared/frame_fit.h"
#include "window/win32/controls.h"
#include "window/win32/error_box.h"
#include "window/win32/row_text.h"

namespace tarvelo::win32 {

namespace {

constexpr char kContainerClassName[] = "TarveloClientArea";
constexpr char kPanelClassName[] = "TarveloPanel";
constexpr int kScrollLine = 16;
// Posted by a running pass when it has lines or its end to take.
constexpr UINT kPassWakeMessage = WM_APP + 1;
constexpr UINT_PTR kPassBusyTimer = 1;

// The input a user gives: refused while a pass runs, so that nothing is
// queued to run after it.
bool IsInputMessage(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) ||
         message == WM_CONTEXTMENU;
}

std::wstring Wide1250(const std::string& bytes) {
  std::wstring wide(bytes.size() + 1, L'\0');
  const int length = ::MultiByteToWideChar(1250, 0, bytes.data(), static_cast<int>(bytes.size()),
                                           wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

TForm1* FormOf(HWND window) {
  return reinterpret_cast<TForm1*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

// A caption's Windows-1250 bytes, shown by their characters whatever the
// ANSI code page; and back.
void SetWindowText1250(HWND window, const std::string& bytes) {
  ::SetWindowTextW(window, Wide1250(bytes).c_str());
}

std::string WindowText1250(HWND window) {
  std::wstring wide(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  wide.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, wide.data(), static_cast<int>(wide.size()))));
  std::string bytes(wide.size() * 2 + 1, '\0');
  const int length = ::WideCharToMultiByte(1250, 0, wide.data(), static_cast<int>(wide.size()),
                                           bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                           nullptr);
  bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return bytes;
}

HFONT DesignFont(int pixel_height, BYTE charset) {
  return ::CreateFontA(-std::max(pixel_height, 1), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
}

void RegisterClasses(HINSTANCE instance, WNDPROC form_proc, WNDPROC container_proc) {
  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = form_proc;
  form.hInstance = instance;
  form.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(1));
  if (!form.hIcon) form.hIcon = ::LoadIcon(nullptr, IDI_APPLICATION);
  form.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClassName;
  ::RegisterClassExA(&form);

  WNDCLASSEXA area{};
  area.cbSize = sizeof area;
  area.lpfnWndProc = container_proc;
  area.hInstance = instance;
  area.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  area.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  area.lpszClassName = kContainerClassName;
  ::RegisterClassExA(&area);
  area.lpszClassName = kPanelClassName;
  ::RegisterClassExA(&area);
}

}  // namespace

// Keeps ListBox1's rows equal to the document's lines: told of every
// change, it inserts or removes the same rows.
class TForm1::LinesMirror : public IndexDocument::Observer {
 public:
  LinesMirror(const IndexDocument& document, HWND list) : document_(document), list_(list) {}

 private:
  void BeginInsert(std::size_t first, std::size_t count) override {
    first_ = first;
    count_ = count;
  }
  void EndInsert() override {
    ::SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
    for (std::size_t i = first_; i < first_ + count_ && i < document_.Count(); ++i) {
      ::SendMessageW(list_, LB_INSERTSTRING, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(RowText(document_.Lines()[i]).c_str()));
    }
    ::SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list_, nullptr, TRUE);
  }
  void BeginRemove(std::size_t first, std::size_t count) override {
    if (first == 0 && count == static_cast<std::size_t>(::SendMessageA(list_, LB_GETCOUNT, 0, 0))) {
      ::SendMessageA(list_, LB_RESETCONTENT, 0, 0);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      ::SendMessageA(list_, LB_DELETESTRING, static_cast<WPARAM>(first), 0);
    }
  }
  void EndRemove() override {}

  const IndexDocument& document_;
  HWND list_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

TForm1::TForm1(HINSTANCE instance) : instance_(instance) {
  RegisterClasses(instance_, &TForm1::FormProc, &TForm1::ContainerProc);
  const Rect frame = kDesignFrameRect;
  Form1 = ::CreateWindowExA(0, kFormClassName, kApplicationTitle,
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, frame.left, frame.top,
                            frame.width, frame.height, nullptr, nullptr, instance_, this);
  if (!Form1) throw std::runtime_error("Error creating window");
  CreateMenus();
  CreateControls();
  CreateStatusBar();
  ApplyDesign();
  CreateTips();
  mirror_ = new LinesMirror(index_lines_, ListBox1);
  index_lines_.SetObserver(mirror_);
  RunGuarded([this] { FormCreate(Form1); });
}

TForm1::~TForm1() {
  index_lines_.SetObserver(nullptr);
  delete mirror_;
  if (Form1 && ::IsWindow(Form1)) {
    ::SetWindowLongPtrA(Form1, GWLP_USERDATA, 0);
    ::DestroyWindow(Form1);
  }
  if (PopupMenu1) ::DestroyMenu(PopupMenu1);
  if (form_font_) ::DeleteObject(form_font_);
  if (control_font_) ::DeleteObject(control_font_);
}

void TForm1::CreateMenus() {
  MainMenu1 = ::CreateMenu();
  ::AppendMenuA(MainMenu1, MF_STRING, kIdFile1, "File");
  ::SetMenu(Form1, MainMenu1);

  PopupMenu1 = ::CreatePopupMenu();
  Language1 = ::CreatePopupMenu();
  ::AppendMenuA(PopupMenu1, MF_STRING, kIdTarvelo1, "&Tarvelo");
  ::AppendMenuA(PopupMenu1, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(PopupMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(Language1), "&Language");
  // Radio items: a checked one shows a bullet.
  const struct {
    int id;
    const char* caption;
    bool checked;
  } languages[] = {{kIdSLO, "&Slovenian", true}, {kIdEN, "&English", false}};
  for (const auto& item : languages) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.fType = MFT_STRING | MFT_RADIOCHECK;
    info.fState = item.checked ? MFS_CHECKED : MFS_UNCHECKED;
    info.wID = static_cast<UINT>(item.id);
    info.dwTypeData = const_cast<char*>(item.caption);
    ::InsertMenuItemA(Language1, ::GetMenuItemCount(Language1), TRUE, &info);
  }
  ::AppendMenuA(PopupMenu1, MF_STRING, kIdHelp1, "&Help");
  ::AppendMenuA(PopupMenu1, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(PopupMenu1, MF_STRING, kIdExit1, "&Exit");
}

void TForm1::CreateControls() {
  client_ = ::CreateWindowExA(0, kContainerClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                              0, 0, 0, 0, Form1, reinterpret_cast<HMENU>(kIdClientArea),
                              instance_, nullptr);
  ::SetWindowLongPtrA(client_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  // The row height is asked for while the owner-drawn lists are created.
  HDC screen = ::GetDC(nullptr);
  pixels_per_inch_ = ::GetDeviceCaps(screen, LOGPIXELSY);
  form_font_ = DesignFont(ScaledFontHeight(pixels_per_inch_), EASTEUROPE_CHARSET);
  HGDIOBJ old = ::SelectObject(screen, form_font_);
  SIZE zero{};
  ::GetTextExtentPoint32A(screen, "0", 1, &zero);
  ::SelectObject(screen, old);
  text_height_ = zero.cy > 0 ? static_cast<int>(zero.cy) : kDesignTextHeight;
  control_font_ = DesignFont(ScaleDesignLength(kDesignFontHeight, text_height_), DEFAULT_CHARSET);
  old = ::SelectObject(screen, control_font_);
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(screen, &metrics);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  row_height_ = std::max<int>(ScaleDesignLength(16, text_height_), metrics.tmHeight);

  // The controls are wide windows: their rows hold names by their
  // characters, also those the ANSI code page can't hold.
  const auto child = [this](HWND parent, DWORD ex_style, const wchar_t* window_class, DWORD style,
                            int id) {
    return ::CreateWindowExW(ex_style, window_class, L"",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  };
  Panel1 = ::CreateWindowExA(0, kPanelClassName, "",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 10, 10,
                             client_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdPanel1)),
                             instance_, nullptr);
  ::SetWindowLongPtrA(Panel1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  CheckBox1 = child(Panel1, 0, L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, kIdCheckBox1);
  Filter1 = child(Panel1, 0, L"COMBOBOX",
                  WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                  kIdFilter1);
  DriveComboBox1 = child(client_, 0, L"COMBOBOX",
                         WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                         kIdDriveComboBox1);
  Dirs1 = child(client_, WS_EX_CLIENTEDGE, L"LISTBOX",
                WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED |
                    LBS_HASSTRINGS,
                kIdDirs1);
  Button1 = child(client_, 0, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kIdButton1);
  Button2 = child(client_, 0, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kIdButton2);
  Button3 = child(client_, 0, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kIdButton3);
  Files1 = child(client_, WS_EX_CLIENTEDGE, L"LISTBOX",
                 WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED |
                     LBS_HASSTRINGS,
                 kIdFiles1);
  ListBox1 = child(client_, WS_EX_CLIENTEDGE, L"LISTBOX",
                   WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED |
                       LBS_HASSTRINGS,
                   kIdListBox1);
  // The controls on the window lie above Panel1 and its children.
  ::SetWindowPos(Panel1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  ::SetWindowSubclass(ListBox1, &TForm1::ControlProc, kIdListBox1, reinterpret_cast<DWORD_PTR>(this));
  ::SetWindowSubclass(Dirs1, &TForm1::ControlProc, kIdDirs1, reinterpret_cast<DWORD_PTR>(this));
  ::SetWindowSubclass(Files1, &TForm1::ControlProc, kIdFiles1, reinterpret_cast<DWORD_PTR>(this));

  SetWindowText1250(Button1, Windows1250FromUtf8(kDesignCaptions.button1));
  SetWindowText1250(Button2, Windows1250FromUtf8(kDesignCaptions.button2));
  SetWindowText1250(Button3, Windows1250FromUtf8(kDesignCaptions.button3));
  SetWindowText1250(CheckBox1, Windows1250FromUtf8(kDesignCaptions.check_box1));

  files_.Attach(Files1);
  drives_.Attach(DriveComboBox1, &dirs_);
  dirs_.Attach(Dirs1, &files_, &drives_);
  filter_.Attach(Filter1, &files_);
  filter_.SetFilter(std::string(kDesignCaptions.filter));
  // A start folder that can't be read leaves the file list empty; the user
  // can still pick another folder.
  try {
    files_.Read();
  } catch (const Error&) {
  }
  drives_.SetDrives(SystemDriveList());
}

void TForm1::CreateStatusBar() {
  StatusBar1 = ::CreateWindowExA(0, STATUSCLASSNAMEA, "",
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_SIZEGRIP |
                                     CCS_NOPARENTALIGN | CCS_NORESIZE,
                                 0, 0, 10, 10, client_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdStatusBar1)),
                                 instance_, nullptr);
  // The first panel's width is in device pixels and not scaled; the last
  // reaches to the right end.
  int parts[] = {kStatusPanel0Width, -1};
  ::SendMessageA(StatusBar1, SB_SETPARTS, std::size(parts), reinterpret_cast<LPARAM>(parts));
  const std::string credit(kStatusCreditText);
  const std::string contact(kStatusContactText);
  ::SendMessageA(StatusBar1, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(credit.c_str()));
  ::SendMessageA(StatusBar1, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(contact.c_str()));
}

void TForm1::CreateTips() {
  // One tooltip for the lists and boxes; each asks for its text when it is
  // about to show (TTN_GETDISPINFO), and shows only a cut text whole.
  tips_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                            WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr, instance_, nullptr);
  if (!tips_) return;
  for (HWND control : {ListBox1, Dirs1, Files1, DriveComboBox1, Filter1}) {
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Form1;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    ::SendMessageA(tips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  }
  ::SendMessageA(tips_, TTM_SETMAXTIPWIDTH, 0, 600);
}

std::string TForm1::CutTextTip(HWND control, int row) const {
  RECT client{};
  ::GetClientRect(control, &client);
  std::string text;
  int left = kPlainTextLeft;
  int right = client.right;
  const bool box = control == DriveComboBox1 || control == Filter1;
  if (box) {
    row = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
    right -= ::GetSystemMetrics(SM_CXVSCROLL);
  }
  if (row < 0) return {};
  const auto at = static_cast<std::size_t>(row);
  if (control == ListBox1 && at < index_lines_.Count()) {
    text = index_lines_.Lines()[at];
  } else if (control == Files1 && at < files_.Items().size()) {
    text = files_.Items()[at];
  } else if (control == Dirs1 && at < dirs_.Rows().size()) {
    text = dirs_.Rows()[at].text;
    left = dirs_.TextLeft(row);
  } else if (control == DriveComboBox1 && at < drives_.Drives().size()) {
    text = drives_.Drives()[at].text;
    left = DriveComboBox::TextLeft();
  } else if (control == Filter1 && at < filter_.Entries().size()) {
    text = filter_.Entries()[at].description;
  }
  if (text.empty() || !TextIsCut(control, text, right - left - kPlainTextLeft)) return {};
  return text;
}

void TForm1::ApplyDesign() {
  ::SendMessageA(Form1, WM_SETFONT, reinterpret_cast<WPARAM>(form_font_), FALSE);
  const struct {
    std::string_view name;
    HWND window;
  } controls[] = {{"Panel1", Panel1},   {"CheckBox1", CheckBox1},
                  {"Filter1", Filter1}, {"StatusBar1", StatusBar1},
                  {"DriveComboBox1", DriveComboBox1}, {"Dirs1", Dirs1},
                  {"Button1", Button1}, {"Button2", Button2},
                  {"Button3", Button3}, {"Files1", Files1},
                  {"ListBox1", ListBox1}};
  for (const auto& control : controls) {
    if (control.window != Panel1) {
      ::SendMessageA(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(control_font_), FALSE);
    }
  }
  for (const ControlPlace& place : kControlPlaces) {
    const auto found = std::find_if(std::begin(controls), std::end(controls),
                                    [&](const auto& control) { return control.name == place.name; });
    if (found == std::end(controls) || found->window == Panel1 || found->window == StatusBar1) continue;
    const Rect rect = ScalePlace(place.rect, text_height_);
    // A drop-down box's height is its closed field's, which its font gives;
    // the height given here is that of the opened list.
    const int height = place.drop_down ? rect.height + 8 * row_height_ : rect.height;
    ::MoveWindow(found->window, rect.left, rect.top, rect.width, height, FALSE);
  }
  for (HWND box : {DriveComboBox1, Filter1}) {
    ::SendMessageA(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), row_height_);
    ::SendMessageA(box, CB_SETITEMHEIGHT, 0, row_height_);
  }

  // The frame keeps its design place and outer size where the screen's
  // work area holds it, and shrinks into the work area where it does not.
  RECT work{};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const Rect fitted = FitFrameToArea(
      kDesignFrameRect, {work.left, work.top, work.right - work.left, work.bottom - work.top});
  ::MoveWindow(Form1, fitted.left, fitted.top, fitted.width, fitted.height, FALSE);
  ArrangeClientArea();
}

void TForm1::ArrangeClientArea() {
  RECT client{};
  ::GetClientRect(Form1, &client);
  const Extent needed = ScaledContentExtent(text_height_);
  // The content scrolls as a whole where the client area is smaller than
  // the controls need; Panel1 and StatusBar1 then fill the larger area.
  const int width = std::max<int>(client.right, needed.width);
  const int height = std::max<int>(client.bottom, needed.height);
  scroll_x_ = std::clamp(scroll_x_, 0, width - static_cast<int>(client.right));
  scroll_y_ = std::clamp(scroll_y_, 0, height - static_cast<int>(client.bottom));
  for (const auto& [bar, size, page, position] :
       {std::tuple{SB_HORZ, width, static_cast<int>(client.right), scroll_x_},
        std::tuple{SB_VERT, height, static_cast<int>(client.bottom), scroll_y_}}) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = size > page ? size - 1 : 0;
    info.nPage = size > page ? static_cast<UINT>(page) : 0;
    info.nPos = position;
    ::SetScrollInfo(Form1, bar, &info, TRUE);
  }
  ::MoveWindow(client_, -scroll_x_, -scroll_y_, width, height, TRUE);
  const int bar = std::min(ScalePlace(DesignPlace("StatusBar1"), text_height_).height, height);
  ::MoveWindow(Panel1, 0, 0, width, height - bar, TRUE);
  ::MoveWindow(StatusBar1, 0, height - bar, width, bar, TRUE);
}

void TForm1::Scroll(int bar, WORD request) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  ::GetScrollInfo(Form1, bar, &info);
  int position = info.nPos;
  switch (request) {
    case SB_LINELEFT:
      position -= kScrollLine;
      break;
    case SB_LINERIGHT:
      position += kScrollLine;
      break;
    case SB_PAGELEFT:
      position -= static_cast<int>(info.nPage);
      break;
    case SB_PAGERIGHT:
      position += static_cast<int>(info.nPage);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      position = info.nTrackPos;
      break;
    default:
      return;
  }
  (bar == SB_HORZ ? scroll_x_ : scroll_y_) = std::max(position, 0);
  ArrangeClientArea();
}

void TForm1::Show(int show_command) {
  // Minimised without activation shows no window until the user restores
  // it; every mode but maximised and that one shows the normal window.
  if (show_command != SW_SHOWMAXIMIZED && show_command != SW_SHOWMINNOACTIVE &&
      show_command != SW_MAXIMIZE) {
    show_command = SW_SHOWNORMAL;
  }
  ::ShowWindow(Form1, show_command);
  ::UpdateWindow(Form1);
}

bool TForm1::PreTranslateMessage(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  HWND focus = ::GetFocus();
  if (message.wParam == VK_TAB) {
    const HWND cycle[] = {Dirs1, Button1, Button2, Button3, Files1,
                          DriveComboBox1, CheckBox1, Filter1, ListBox1};
    const auto at = std::find(std::begin(cycle), std::end(cycle), focus);
    if (at == std::end(cycle)) return false;
    const std::ptrdiff_t count = std::size(cycle);
    const bool backward = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const std::ptrdiff_t next = ((at - std::begin(cycle)) + (backward ? count - 1 : 1)) % count;
    ::SetFocus(cycle[next]);
    return true;
  }
  // No button is a default one: Enter presses the focused button, as Space.
  if (message.wParam == VK_RETURN && (focus == Button1 || focus == Button2 || focus == Button3)) {
    ::SendMessageA(focus, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

int TForm1::RunMessageLoop() {
  MSG message{};
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (PreTranslateMessage(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

// Handlers.

void TForm1::FormCreate(HWND /*Sender*/) { RegistryLoad(); }

void TForm1::SaveStringToRegistry(const std::string& key_path, const std::string& name,
                                  const std::string& text) {
  SaveSettingsString(key_path, name, text);
}

void TForm1::RegistryLoad() { WriteStartMarkers(); }

void TForm1::Button1Click(HWND /*Sender*/) {
  if (pass_ || files_.Items().empty()) return;  // one pass at a time
  const bool full_path = ::SendMessageA(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // The files are scanned on a thread of the pass's own; this thread keeps
  // painting and takes the finished lines in as they come, while every
  // input is refused. Esc and a close request stop the pass; the lines
  // taken in by then stay.
  HWND form = Form1;
  BackgroundPass pass(files_.Items(), dirs_.FolderText(), full_path,
                      [form] { ::PostMessageA(form, kPassWakeMessage, 0, 0); });
  pass_ = &pass;
  struct Ending {
    TForm1& window;
    ~Ending() {
      ::KillTimer(window.Form1, kPassBusyTimer);
      window.EndPassBusy();
      window.pass_ = nullptr;
    }
  } ending{*this};
  ::SetTimer(Form1, kPassBusyTimer, static_cast<UINT>(kPassBusyDelay.count()), nullptr);
  for (;;) {
    BackgroundPass::Handover handover = pass.TakeHandover();
    if (!handover.lines.empty()) {
      try {
        index_lines_.AppendLines(std::move(handover.lines));
      } catch (...) {
        pass.Stop();  // the list refused a line: the pass ends with that error
        throw;
      }
    }
    if (handover.ended) break;
    if (pass_busy_) ShowPassProgress();
    MSG message{};
    if (::GetMessageA(&message, nullptr, 0, 0) <= 0) {
      // The program is told to end: the main loop takes the request again.
      pass.Stop();
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (message.message == kPassWakeMessage) continue;
    if (message.message == WM_TIMER && message.hwnd == Form1 && message.wParam == kPassBusyTimer) {
      ::KillTimer(Form1, kPassBusyTimer);
      ShowPassBusy();
      continue;
    }
    if (IsInputMessage(message.message)) {
      if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) pass.Stop();
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  if (!pass.Stopped()) {
    if (const std::exception_ptr error = pass.Error()) std::rethrow_exception(error);
  }
}

void TForm1::ShowPassBusy() {
  if (pass_busy_) return;
  pass_busy_ = true;
  ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  wchar_t text[256] = L"";
  const LRESULT length = ::SendMessageW(StatusBar1, SB_GETTEXTLENGTHW, 1, 0);
  if (LOWORD(length) < std::size(text)) ::SendMessageW(StatusBar1, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  status_text_ = text;
  ShowPassProgress();
}

void TForm1::ShowPassProgress() {
  if (!pass_) return;
  const Language language = ItemChecked(kIdEN) ? Language::English : Language::Slovenian;
  const std::wstring text =
      Wide1250(Windows1250FromUtf8(PassProgressText(language, pass_->Done(), pass_->Total())));
  ::SendMessageW(StatusBar1, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(text.c_str()));
}

void TForm1::EndPassBusy() {
  if (!pass_busy_) return;
  pass_busy_ = false;
  ::SendMessageW(StatusBar1, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(status_text_.c_str()));
  POINT at{};
  ::GetCursorPos(&at);
  ::SetCursorPos(at.x, at.y);  // the control under the mouse sets its cursor again
}

void TForm1::FormActivate(HWND Sender) {
  RunActivateSteps(index_lines_, [&](Language language) {
    if (language == Language::Slovenian) {
      SLOClick(Sender);
    } else {
      ENClick(Sender);
    }
  });
}

void TForm1::Button2Click(HWND /*Sender*/) { SaveIndexFile(index_lines_); }

void TForm1::Button3Click(HWND /*Sender*/) { index_lines_.ClearIndexLines(); }

void TForm1::Exit1Click(HWND /*Sender*/) {
  // The same request as the close box.
  ::SendMessageA(Form1, WM_CLOSE, 0, 0);
}

void TForm1::Tarvelo1Click(HWND /*Sender*/) {
  // Whatever comes of it is not looked at.
  const std::string address(kHomePageAddress);
  (void)::ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TForm1::ENClick(HWND /*Sender*/) { ApplyCaptionTable(*this, kEnglishCaptions); }

void TForm1::SLOClick(HWND /*Sender*/) { ApplyCaptionTable(*this, kSlovenianCaptions); }

void TForm1::Help1Click(HWND /*Sender*/) {
  // Owned by the window, which it disables while it is open and which the
  // system activates again when it closes: the focus goes back to the
  // control that had it.
  const std::string text(kHelpText);
  ::MessageBoxA(Form1, text.c_str(), kApplicationTitle, MB_OK | MB_APPLMODAL);
}

void TForm1::FormClose(HWND /*Sender*/, TCloseAction& /*Action*/) {
  StoreLanguage(ItemChecked(kIdEN));
}

std::string TForm1::LoadStringFromRegistry(const std::string& key_path, const std::string& name,
                                           const std::string& default_text) {
  return LoadSettingsString(key_path, name, default_text);
}

void TForm1::File1Click(HWND /*Sender*/) {
  RECT frame{};
  ::GetWindowRect(Form1, &frame);
  if (::IsIconic(Form1)) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(Form1, &placement);
    frame = placement.rcNormalPosition;
  }
  OpenPopupAt(frame.left + kFileMenuOffsetX, frame.top + kFileMenuOffsetY);
}

void TForm1::ListBox1KeyUp(HWND /*Sender*/, WORD& Key, bool /*shift_held*/) {
  // Delete removes the selected line whatever modifiers are held.
  if (Key == kVirtualKeyDelete) {
    index_lines_.DeleteIndexLine(::SendMessageA(ListBox1, LB_GETCURSEL, 0, 0));
  }
}

bool TForm1::ItemChecked(int item_id) const {
  return (::GetMenuState(Language1, static_cast<UINT>(item_id), MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// Caption steps.

std::string TForm1::Caption(CaptionControl control) const {
  const HWND windows[] = {Button1, Button2, Button3, CheckBox1};
  return Utf8FromWindows1250(WindowText1250(windows[static_cast<int>(control)]));
}

void TForm1::SetCaption(CaptionControl control, std::string_view text) {
  const HWND windows[] = {Button1, Button2, Button3, CheckBox1};
  SetWindowText1250(windows[static_cast<int>(control)], Windows1250FromUtf8(text));
}

bool TForm1::Checked(LanguageItem item) const {
  return ItemChecked(item == LanguageItem::kSLO ? kIdSLO : kIdEN);
}

void TForm1::SetChecked(LanguageItem item, bool checked) {
  const UINT id = item == LanguageItem::kSLO ? kIdSLO : kIdEN;
  if (checked) {
    // Checking one radio item of the group clears the other.
    ::CheckMenuRadioItem(Language1, kIdSLO, kIdEN, id, MF_BYCOMMAND);
  } else {
    ::CheckMenuItem(Language1, id, MF_BYCOMMAND | MF_UNCHECKED);
  }
}

void TForm1::SetFilterText(std::string_view filter_text) { filter_.SetFilter(std::string(filter_text)); }

// Messages.

void TForm1::OpenPopupAt(int x, int y) {
  // A menu of a window that is not in front closes at once.
  ::SetForegroundWindow(Form1);
  const int chosen = static_cast<int>(::TrackPopupMenu(
      PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x,
      y, 0, Form1, nullptr));
  // The chosen item's handler runs after the menu has closed.
  if (chosen != 0) OnCommand(chosen, 0, nullptr);
}

void TForm1::OnCommand(int id, int notification, HWND control) {
  switch (id) {
    case kIdButton1:
    case kIdButton2:
    case kIdButton3:
      if (notification != BN_CLICKED) return;
      break;
    case kIdDirs1:
      if (notification == LBN_DBLCLK) {
        const int row = static_cast<int>(::SendMessageA(Dirs1, LB_GETCURSEL, 0, 0));
        RunGuarded([&] { dirs_.OpenRow(row); });
      }
      return;
    case kIdDriveComboBox1:
      if (notification == CBN_SELCHANGE) {
        const int index = static_cast<int>(::SendMessageA(DriveComboBox1, CB_GETCURSEL, 0, 0));
        RunGuarded([&] { drives_.ChooseDrive(index); });
      }
      return;
    case kIdFilter1:
      if (notification == CBN_SELCHANGE) RunGuarded([&] { filter_.EntryChosen(); });
      return;
    default:
      break;
  }
  const struct {
    int id;
    void (TForm1::*handler)(HWND);
  } commands[] = {{kIdButton1, &TForm1::Button1Click}, {kIdButton2, &TForm1::Button2Click},
                  {kIdButton3, &TForm1::Button3Click}, {kIdFile1, &TForm1::File1Click},
                  {kIdTarvelo1, &TForm1::Tarvelo1Click}, {kIdSLO, &TForm1::SLOClick},
                  {kIdEN, &TForm1::ENClick},         {kIdHelp1, &TForm1::Help1Click},
                  {kIdExit1, &TForm1::Exit1Click}};
  for (const auto& command : commands) {
    if (command.id == id) {
      RunGuarded([&] { (this->*command.handler)(control ? control : Form1); });
      return;
    }
  }
}

void TForm1::OnActivate(bool active, bool minimised) {
  if (!active) {
    last_focus_ = ::GetFocus();
    return;
  }
  if (minimised) return;
  // The focus goes back where it was, or at the first activation to the
  // first control of the tab cycle, whose focus fires the activate event.
  HWND focus = last_focus_ && ::IsChild(Form1, last_focus_) ? last_focus_ : Dirs1;
  ::SetFocus(focus);
  if (activation_.TakeFirst()) RunGuarded([this] { FormActivate(Form1); });
}

void TForm1::OnCloseRequest() {
  const CloseOutcome outcome =
      RunCloseSequence([this](TCloseAction& action) { FormClose(Form1, action); });
  if (outcome.error) ShowErrorBox(*outcome.error);
  // The window is destroyed after the loop has taken the quit request.
  if (outcome.ends) ::PostQuitMessage(0);
}

void TForm1::DrawLine(const DRAWITEMSTRUCT& item) const {
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= index_lines_.Count()) return;
  // One row per line, cut at its end with an ellipsis where it is too wide.
  DrawTextRow(item, index_lines_.Lines()[item.itemID], kListRowElision);
}

bool TForm1::HandleChildMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      result = 0;
      return true;
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      item->itemHeight = static_cast<UINT>(row_height_);
      result = TRUE;
      return true;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item.CtlID == kIdDirs1) dirs_.DrawRow(item);
      if (item.CtlID == kIdDriveComboBox1) drives_.DrawEntry(item);
      if (item.CtlID == kIdListBox1) DrawLine(item);
      if (item.CtlID == kIdFiles1) files_.DrawName(item);
      if (item.CtlID == kIdFilter1) filter_.DrawEntry(item);
      result = TRUE;
      return true;
    }
    case WM_CONTEXTMENU: {
      POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (at.x == -1 && at.y == -1) ::GetCursorPos(&at);
      OpenPopupAt(at.x, at.y);
      result = 0;
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->hwndFrom != tips_ || (header->code != TTN_GETDISPINFOA && header->code != TTN_GETDISPINFOW))
        return false;
      auto control = reinterpret_cast<HWND>(header->idFrom);
      POINT at{};
      ::GetCursorPos(&at);
      ::ScreenToClient(control, &at);
      int row = -1;
      if (control == ListBox1 || control == Dirs1 || control == Files1) {
        const LRESULT hit = ::SendMessageA(control, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
        if (HIWORD(hit) == 0) row = LOWORD(hit);
      }
      tip_text_ = CutTextTip(control, row);
      if (header->code == TTN_GETDISPINFOA) {
        reinterpret_cast<NMTTDISPINFOA*>(lparam)->lpszText = tip_text_.data();
      } else {
        // The text by its characters, for a Unicode tooltip.
        tip_wide_ = RowText(tip_text_);
        reinterpret_cast<NMTTDISPINFOW*>(lparam)->lpszText = tip_wide_.data();
      }
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

LRESULT TForm1::HandleFormMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  switch (message) {
    case WM_ACTIVATE:
      OnActivate(LOWORD(wparam) != WA_INACTIVE, HIWORD(wparam) != 0);
      return 0;
    case WM_SIZE:
      if (client_) ArrangeClientArea();
      return 0;
    case WM_HSCROLL:
      Scroll(SB_HORZ, LOWORD(wparam));
      return 0;
    case WM_VSCROLL:
      Scroll(SB_VERT, LOWORD(wparam));
      return 0;
    case WM_CLOSE:
      // A close request stops a running pass, then closes as always.
      if (pass_) pass_->Stop();
      OnCloseRequest();
      return 0;
    case WM_SETCURSOR:
      if (pass_busy_) {
        ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
        return TRUE;
      }
      return ::DefWindowProcA(Form1, message, wparam, lparam);
    case WM_QUERYENDSESSION:
      // There is nothing to ask: the program agrees to end.
      return TRUE;
    case WM_ENDSESSION:
      // The end is confirmed: no close event runs.
      if (wparam) ::PostQuitMessage(0);
      return 0;
    default:
      if (HandleChildMessage(message, wparam, lparam, result)) return result;
      return ::DefWindowProcA(Form1, message, wparam, lparam);
  }
}

LRESULT CALLBACK TForm1::FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    auto* form = static_cast<TForm1*>(create->lpCreateParams);
    form->Form1 = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  TForm1* form = FormOf(window);
  if (!form || !form->client_) return ::DefWindowProcA(window, message, wparam, lparam);
  // No error goes through the system's dispatch: the handlers are guarded,
  // and this is the last stop for anything else.
  try {
    return form->HandleFormMessage(message, wparam, lparam);
  } catch (...) {
    ShowErrorBox(ErrorMessage(std::current_exception()));
    return 0;
  }
}

LRESULT CALLBACK TForm1::ContainerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  TForm1* form = FormOf(window);
  if (form) {
    try {
      LRESULT result = 0;
      if (message == WM_PAINT && window == form->Panel1) {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT rect{};
        ::GetClientRect(window, &rect);
        ::DrawEdge(dc, &rect, BDR_RAISEDOUTER, BF_RECT);
        ::EndPaint(window, &paint);
        return 0;
      }
      if (form->HandleChildMessage(message, wparam, lparam, result)) return result;
    } catch (...) {
      ShowErrorBox(ErrorMessage(std::current_exception()));
      return 0;
    }
  } else if (message == WM_MEASUREITEM) {
    // Asked while the owner-drawn lists are created, before the area knows
    // its window: the form's row height.
    HWND owner = ::GetAncestor(window, GA_ROOT);
    if (TForm1* root = FormOf(owner)) {
      reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = static_cast<UINT>(root->row_height_);
      return TRUE;
    }
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

LRESULT CALLBACK TForm1::ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR data) {
  auto* form = reinterpret_cast<TForm1*>(data);
  try {
    if (message == WM_MOUSEMOVE && form->tips_) {
      // Another row under the mouse: the tooltip asks for its text again.
      const LRESULT hit = ::SendMessageA(window, LB_ITEMFROMPOINT, 0, lparam);
      const int row = HIWORD(hit) == 0 ? LOWORD(hit) : -1;
      if (row != form->tip_row_) {
        form->tip_row_ = row;
        ::SendMessageA(form->tips_, TTM_POP, 0, 0);
      }
    }
    if (id == kIdListBox1 && message == WM_KEYUP) {
      WORD key = static_cast<WORD>(wparam);
      const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
      RunGuarded([&] { form->ListBox1KeyUp(window, key, shift); });
    }
    if (id == kIdDirs1 && message == WM_KEYDOWN && wparam == VK_RETURN) {
      const int row = static_cast<int>(::SendMessageA(window, LB_GETCURSEL, 0, 0));
      RunGuarded([&] { form->dirs_.OpenRow(row); });
      return 0;
    }
  } catch (...) {
    ShowErrorBox(ErrorMessage(std::current_exception()));
    return 0;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace tarvelo::win32
