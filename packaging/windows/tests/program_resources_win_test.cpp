// The resources of the built Windows programs, read the way Windows reads
// them: the version information through the version API, the icon group
// and each of its images through user32, the manifest through an
// activation context made from the program file (which parses it and binds
// its dependencies) and the settings that the loader takes from it.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cctype>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#ifndef TARVELO_VERSION
#error "TARVELO_VERSION must name the project version"
#endif

namespace {

enum class Kind { kGui, kConsole };

struct Program {
  const char* file_name;    // as built, also the OriginalFilename
  const char* path;         // of the built program
  const char* description;  // the FileDescription
  Kind kind;
};

const Program kPrograms[] = {
#ifdef TARVELO_GUI_EXE
    {"tarvelo.exe", TARVELO_GUI_EXE, TARVELO_GUI_DESCRIPTION, Kind::kGui},
#endif
    {"tarvelo-index.exe", TARVELO_INDEX_EXE, TARVELO_INDEX_DESCRIPTION, Kind::kConsole},
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.file_name; }

// "1.10.0" gives "1.10.0.0" and the four numbers.
std::string FourPartVersion() { return std::string(TARVELO_VERSION) + ".0"; }

std::vector<WORD> VersionNumbers() {
  std::vector<WORD> numbers;
  std::string text = FourPartVersion();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('.', start);
    if (end == std::string::npos) end = text.size();
    numbers.push_back(static_cast<WORD>(std::stoul(text.substr(start, end - start))));
    start = end + 1;
  }
  return numbers;
}

std::vector<char> VersionBlock(const char* path) {
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
  EXPECT_NE(size, 0u) << path << ": no version information, error " << ::GetLastError();
  std::vector<char> block(size);
  if (size != 0) {
    EXPECT_TRUE(::GetFileVersionInfoA(path, 0, size, block.data()));
  }
  return block;
}

std::string VersionString(std::vector<char>& block, const std::string& name) {
  void* value = nullptr;
  UINT length = 0;
  std::string query = "\\StringFileInfo\\042404E2\\" + name;
  if (!::VerQueryValueA(block.data(), query.c_str(), &value, &length) || value == nullptr) {
    return "<missing>";
  }
  return std::string(static_cast<const char*>(value));
}

// A module of the program's resources alone, freed at the end of scope.
class ResourceModule {
 public:
  explicit ResourceModule(const char* path)
      : module_(::LoadLibraryExA(path, nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
  HMODULE get() const { return module_; }

  // The bytes of one resource, empty where there is none.
  std::vector<BYTE> Bytes(LPCSTR name, LPCSTR type) const {
    HRSRC found = ::FindResourceA(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    const BYTE* data = static_cast<const BYTE*>(::LockResource(loaded));
    if (data == nullptr) return {};
    return std::vector<BYTE>(data, data + ::SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

// An activation context made from the program's manifest resource, as the
// loader makes it when the program starts.
class ManifestContext {
 public:
  explicit ManifestContext(const char* path) {
    ACTCTXA request{};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path;
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    context_ = ::CreateActCtxA(&request);
    error_ = context_ == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  }
  ~ManifestContext() {
    if (valid()) ::ReleaseActCtx(context_);
  }
  ManifestContext(const ManifestContext&) = delete;
  ManifestContext& operator=(const ManifestContext&) = delete;
  bool valid() const { return context_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }
  HANDLE get() const { return context_; }

  std::wstring Setting(const wchar_t* name_space, const wchar_t* name) const {
    wchar_t buffer[256] = {};
    SIZE_T written = 0;
    if (!::QueryActCtxSettingsW(0, context_, name_space, name, buffer,
                                sizeof(buffer) / sizeof(buffer[0]), &written)) {
      return L"<missing>";
    }
    return buffer;
  }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class ProgramResources : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramResources, VersionNumbersAreTheProjectVersion) {
  const Program& program = GetParam();
  std::vector<char> block = VersionBlock(program.path);
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  std::vector<WORD> v = VersionNumbers();
  ASSERT_EQ(v.size(), 4u);
  const DWORD ms = MAKELONG(v[1], v[0]);
  const DWORD ls = MAKELONG(v[3], v[2]);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "a debug or pre-release flag is set";
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
}

TEST_P(ProgramResources, VersionStringsAreSlovenianWindows1250) {
  const Program& program = GetParam();
  std::vector<char> block = VersionBlock(program.path);
  ASSERT_FALSE(block.empty());
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translations), &length));
  ASSERT_EQ(length, sizeof(Translation)) << "exactly one translation";
  EXPECT_EQ(translations[0].language, 0x0424);
  EXPECT_EQ(translations[0].code_page, 1250);

  const std::string name(program.file_name, std::strlen(program.file_name) - 4);
  const struct {
    const char* key;
    std::string expected;
  } strings[] = {
      {"ProductName", "Tarvelo"},
      {"CompanyName", "Quorvin"},
      {"FileDescription", program.description},
      {"FileVersion", FourPartVersion()},
      {"ProductVersion", FourPartVersion()},
      {"OriginalFilename", program.file_name},
      {"InternalName", name},
      {"LegalCopyright", "Copyright 2026 Quorvin"},
  };
  for (const auto& entry : strings) {
    EXPECT_EQ(VersionString(block, entry.key), entry.expected) << entry.key;
  }
}

// The icon group's directory as resources hold it (GRPICONDIR).
#pragma pack(push, 2)
struct IconDirectoryEntry {
  BYTE width;  // 0 for 256
  BYTE height;
  BYTE colour_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes_in_resource;
  WORD id;
};
struct IconDirectory {
  WORD reserved;
  WORD type;
  WORD count;
  IconDirectoryEntry entries[1];
};
#pragma pack(pop)

TEST_P(ProgramResources, IconGroupOneHoldsEverySizeAndTheDrawnPicture) {
  const Program& program = GetParam();
  ResourceModule module(program.path);
  ASSERT_NE(module.get(), nullptr) << "error " << ::GetLastError();
  std::vector<BYTE> group = module.Bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));
  ASSERT_GE(group.size(), offsetof(IconDirectory, entries));
  const auto* directory = reinterpret_cast<const IconDirectory*>(group.data());
  EXPECT_EQ(directory->reserved, 0);
  EXPECT_EQ(directory->type, 1) << "an icon, not a cursor";
  ASSERT_EQ(group.size(),
            offsetof(IconDirectory, entries) + directory->count * sizeof(IconDirectoryEntry));

  std::set<int> sizes;
  for (WORD i = 0; i < directory->count; ++i) {
    const IconDirectoryEntry& entry = directory->entries[i];
    const int size = entry.width == 0 ? 256 : entry.width;
    EXPECT_EQ(entry.height == 0 ? 256 : entry.height, size);
    sizes.insert(size);
    if (size == 32) {
      // The drawn picture: 16 colours.
      EXPECT_EQ(entry.bit_count, 4);
      EXPECT_EQ(entry.colour_count, 16);
    } else {
      EXPECT_EQ(entry.bit_count, 32) << size << " x " << size;
    }
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));

  // Each size, as Windows picks and decodes it.
  for (int size : sizes) {
    SCOPED_TRACE(size);
    int id = ::LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group.data()), TRUE, size, size,
                                           LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    std::vector<BYTE> image = module.Bytes(MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));
    ASSERT_FALSE(image.empty());
    HICON icon = ::CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                            0x00030000, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << "error " << ::GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_NE(::GetObjectA(info.hbmColor, sizeof(bitmap), &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
  }

  HICON loaded = static_cast<HICON>(
      ::LoadImageA(module.get(), MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  EXPECT_NE(loaded, nullptr);
  if (loaded != nullptr) ::DestroyIcon(loaded);
}

TEST_P(ProgramResources, ManifestRunsAsInvokerOnEveryWindowsVersion) {
  const Program& program = GetParam();
  ManifestContext context(program.path);
  ASSERT_TRUE(context.valid()) << "the manifest does not load, error " << context.error();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  SIZE_T written = 0;
  ASSERT_TRUE(::QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext,
                             &run_level, sizeof(run_level), &written));
  EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level.UiAccess, 0u);

  // Windows 7, 8, 8.1 and 10 (which 11 shares) named as supported. The
  // elements' size differs between Windows versions (later ones add the
  // highest version tested), so each GUID is looked for in the whole answer.
  alignas(8) BYTE buffer[1024] = {};
  ASSERT_TRUE(::QueryActCtxW(0, context.get(), nullptr, CompatibilityInformationInActivationContext,
                             buffer, sizeof(buffer), &written));
  ASSERT_LE(written, sizeof(buffer));
  const DWORD count = *reinterpret_cast<const DWORD*>(buffer);
  EXPECT_EQ(count, 4u);
  const GUID expected[] = {
      {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
      {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
      {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
      {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
  };
  const std::string answer(reinterpret_cast<const char*>(buffer), written);
  for (const GUID& os : expected) {
    const std::string id(reinterpret_cast<const char*>(&os), sizeof(os));
    EXPECT_NE(answer.find(id), std::string::npos)
        << "supportedOS {" << std::hex << os.Data1 << "-...} missing";
  }
}

// The file of the comctl32 that the loader takes inside the context, in
// lower case: with the version 6 assembly bound, the one in its side-by-side
// folder (...\winsxs\<arch>_microsoft.windows.common-controls_<key>_6.x...),
// not the one in system32. Its DllGetVersion would not tell: Wine's reports
// 5.81 from either.
std::string CommonControlsFile(HANDLE context) {
  ULONG_PTR cookie = 0;
  if (!::ActivateActCtx(context, &cookie)) return "<not activated>";
  std::string file = "<not loaded>";
  HMODULE comctl = ::LoadLibraryA("comctl32.dll");
  if (comctl != nullptr) {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(comctl, path, MAX_PATH);
    file = path;
    ::FreeLibrary(comctl);
  }
  ::DeactivateActCtx(0, cookie);
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return file;
}

TEST_P(ProgramResources, WindowGetsCommonControls6AndPerMonitorDpi) {
  const Program& program = GetParam();
  ManifestContext context(program.path);
  ASSERT_TRUE(context.valid()) << "the manifest does not load, error " << context.error();
  const std::wstring dpi_aware =
      context.Setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware");
  const std::wstring dpi_awareness =
      context.Setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness");
  if (program.kind == Kind::kConsole) {
    // A console tool draws no window: no DPI setting, no common controls.
    EXPECT_EQ(Narrow(dpi_aware), "<missing>");
    EXPECT_EQ(Narrow(dpi_awareness), "<missing>");
    return;
  }
  const std::string comctl = CommonControlsFile(context.get());
  EXPECT_NE(comctl.find("\\winsxs\\"), std::string::npos) << comctl;
  EXPECT_NE(comctl.find("microsoft.windows.common-controls_6595b64144ccf1df_6."), std::string::npos)
      << comctl;
  EXPECT_EQ(Narrow(dpi_aware), "true/pm");
  EXPECT_EQ(Narrow(dpi_awareness), "PerMonitorV2, PerMonitor");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResources, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           std::string name;
                           for (const char* c = info.param.file_name; *c != '\0' && *c != '.'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
