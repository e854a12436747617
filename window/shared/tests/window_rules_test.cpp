// The shared layer below both windows: the design's scaling and the frame's
// fit to the screen, the caption tables' order of steps and their
// Windows-1250 form, the close sequence and the error texts, and the path
// rules of the folder browser for POSIX, drive and network paths.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "index/errors.h"
#include "window/shared/captions.h"
#include "window/shared/elision.h"
#include "window/shared/design.h"
#include "window/shared/frame_fit.h"
#include "window/shared/folder_browser_rules.h"
#include "window/shared/lifecycle_steps.h"

namespace tarvelo {
namespace {

// The design is drawn for a font height of 16, the height at 144 dpi, so scaling a place to 16
// returns it unchanged. In proportion, 120 dpi would give 13.33 and 96 dpi 10.67; the expected 13
// and 10 show the fraction dropped, not rounded.
TEST(DesignScaling, Files1At96DpiMovesTo405Width117) {
  EXPECT_EQ(ScaledFontHeight(96), 10);
  EXPECT_EQ(ScaledFontHeight(120), 13);
  EXPECT_EQ(ScaledFontHeight(144), 16);
  EXPECT_EQ(ScalePlace(DesignPlace("Files1"), 13), (Rect{405, 39, 117, 228}));
  EXPECT_EQ(ScalePlace(DesignPlace("Files1"), 16), DesignPlace("Files1"));
  EXPECT_EQ(ScaledContentExtent(16), (Extent{643, 348}));
  // An unknown control name gives an empty rectangle instead of an error, so a misspelt name shows
  // up only as a control without size.
  EXPECT_EQ(DesignPlace("NoSuchControl"), Rect{});
}

struct FitCase {
  const char* name;
  Rect work_area;
  Rect expected;
};

class FrameFit : public ::testing::TestWithParam<FitCase> {};

// Position and size are fitted on each axis separately: the frame is moved first, and made smaller
// only where the area is smaller than the frame.
TEST_P(FrameFit, FrameStaysReachable) {
  EXPECT_EQ(FitFrameToArea(kDesignFrameRect, GetParam().work_area), GetParam().expected);
}

// NarrowScreen shows both effects: 668 is cut to the area's 640 at x 0, while the height of 418
// fits and y moves up to 480 - 418 = 62. TaskBarOnTheLeft pushes x from 100 to the area's left
// edge at 150. An empty area counts as unknown and leaves the design frame as it is.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, FrameFit,
    ::testing::Values(FitCase{"LargeScreen", {0, 0, 1920, 1040}, {100, 100, 668, 418}},
                      FitCase{"NarrowScreen", {0, 0, 640, 480}, {0, 62, 640, 418}},
                      FitCase{"LowScreen", {0, 0, 800, 400}, {100, 0, 668, 400}},
                      FitCase{"TaskBarOnTheLeft", {150, 0, 1000, 700}, {150, 100, 668, 418}},
                      FitCase{"NoWorkAreaKnown", {0, 0, 0, 0}, {100, 100, 668, 418}}),
    [](const auto& info) { return std::string(info.param.name); });

// A window as the caption steps see it, recording every call.
class RecordingTarget : public CaptionTarget {
 public:
  // Indexed by the value of CaptionControl, so the order must follow that enum. The texts are the
  // design's captions in UTF-8, the starting point against which the caption steps compare.
  std::string captions[4] = {"Naredi HTML", "Shrani index!!s.html", "Očisti seznam", "Polna pot"};
  // Indexed by LanguageItem: Slovenian starts checked and English unchecked.
  bool marks[2] = {true, false};
  std::string filter;
  std::vector<std::string> calls;

  std::string Caption(CaptionControl control) const override {
    return captions[static_cast<int>(control)];
  }
  // The call is logged by control number and the text is stored too, so a later read of the
  // caption sees the change.
  void SetCaption(CaptionControl control, std::string_view text) override {
    calls.push_back("caption " + std::to_string(static_cast<int>(control)));
    captions[static_cast<int>(control)] = std::string(text);
  }
  bool Checked(LanguageItem item) const override { return marks[static_cast<int>(item)]; }
  void SetChecked(LanguageItem item, bool checked) override {
    calls.push_back(std::string(item == LanguageItem::kSLO ? "SLO " : "EN ") +
                    (checked ? "on" : "off"));
    marks[static_cast<int>(item)] = checked;
  }
  void SetFilterText(std::string_view text) override {
    calls.push_back("filter");
    filter = std::string(text);
  }
};

// Every English caption differs from the design's, so no step is skipped. The old language mark
// goes off before the new one comes on.
TEST(CaptionSteps, EnglishSetsEveryStepInOrder) {
  RecordingTarget target;
  ApplyCaptionTable(target, kEnglishCaptions);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"caption 0", "caption 1", "caption 2",
                                                     "caption 3", "SLO off", "EN on", "filter"}));
  EXPECT_EQ(target.captions[2], "Clear the list");
  EXPECT_EQ(target.filter, kEnglishCaptions.filter);
}

// A caption or mark is read first and written only if it differs, so a target must return its
// captions in the tables' encoding, UTF-8, or equal texts would be set again.
TEST(CaptionSteps, SlovenianOverDesignLeavesEqualCaptionsAndMarksAlone) {
  RecordingTarget target;
  ApplyCaptionTable(target, kSlovenianCaptions);
  // Only CheckBox1's caption differs from the design; the filter box itself
  // decides whether its text is new.
  EXPECT_EQ(target.calls, (std::vector<std::string>{"caption 3", "filter"}));
  EXPECT_EQ(target.captions[3], "Uporabi polno pot");
}

TEST(Windows1250, CaptionLetterCIsByteE8AndBack) {
  // A hex escape takes in every hex digit that follows it. This literal works because i is not
  // one; a letter from a to f after the escape would need the string split.
  EXPECT_EQ(Windows1250FromUtf8("Očisti seznam"), "O\xE8isti seznam");
  EXPECT_EQ(Utf8FromWindows1250("O\xE8isti seznam"), "Očisti seznam");
  EXPECT_EQ(Windows1250FromUtf8("šŽ€ a"), "\x9A\x8E\x80 a");
  // A character the code page lacks becomes one question mark, not one for each of its three UTF-8
  // bytes.
  EXPECT_EQ(Windows1250FromUtf8("日"), "?");
  // Byte 81 has no character in Windows-1250 and comes back as U+FFFD, the replacement character.
  EXPECT_EQ(Utf8FromWindows1250("\x81"), "\xEF\xBF\xBD");
}

TEST(CloseSequence, StartsAsHideAndEnds) {
  // Starts at a value other than the expected one, so the check below also proves that the handler
  // was called.
  TCloseAction seen = TCloseAction::caNone;
  const CloseOutcome outcome = RunCloseSequence([&](TCloseAction& action) { seen = action; });
  EXPECT_EQ(seen, TCloseAction::caHide);
  EXPECT_TRUE(outcome.ends);
  EXPECT_FALSE(outcome.error);
}

TEST(CloseSequence, NoneKeepsTheWindowOpen) {
  const CloseOutcome outcome =
      RunCloseSequence([](TCloseAction& action) { action = TCloseAction::caNone; });
  EXPECT_FALSE(outcome.ends);
}

// The exception does not leave the sequence: it comes back as the text to show, and an error in
// the handler does not keep the window open.
TEST(CloseSequence, FailingCloseEventIsShownAndStillEnds) {
  const CloseOutcome outcome = RunCloseSequence(
      [](TCloseAction&) { throw EInOutError(5); });
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, "File access denied");
  EXPECT_TRUE(outcome.ends);
}

TEST(ErrorTexts, EveryKindOfErrorHasAMessageAndAClass) {
  // Turns whatever is thrown into the exception pointer the error functions take; the null pointer
  // at the end is reached only if nothing was thrown.
  const auto caught = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  const auto io = caught([] { throw EInOutError(2); });
  EXPECT_EQ(ErrorMessage(io), "File not found");
  EXPECT_EQ(ErrorClassName(io), "EInOutError");
  EXPECT_NE(ErrorAddress(io), nullptr);
  // An int is no exception class, so it gets the fallback text and class name, and no address.
  const auto other = caught([] { throw 7; });
  EXPECT_EQ(ErrorMessage(other), "Unknown error");
  EXPECT_EQ(ErrorClassName(other), "Exception");
  EXPECT_EQ(ErrorAddress(other), nullptr);
  const auto runtime = caught([] { throw std::runtime_error("Stop!"); });
  EXPECT_EQ(ErrorClassName(runtime), "std::runtime_error");
  const std::string text = ApplicationErrorText(io, "tarvelo.exe");
  // The address differs from run to run, so only the text before it and the ending after it are
  // compared. Searching backwards from position 0 matches only at the very start.
  EXPECT_EQ(text.rfind("Exception EInOutError in module tarvelo.exe at ", 0), 0u) << text;
  EXPECT_NE(text.find(".\nFile not found."), std::string::npos) << text;
}

// Asking whether the latch has fired does not use it up; only the first take returns true.
TEST(ActivationLatch, FiresOnce) {
  ActivationLatch latch;
  EXPECT_FALSE(latch.Fired());
  EXPECT_TRUE(latch.TakeFirst());
  EXPECT_FALSE(latch.TakeFirst());
  EXPECT_TRUE(latch.Fired());
}

struct PathCase {
  const char* name;
  const char* folder;
  const char* root;
  std::vector<std::string> rows;
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, RootAndRows) {
  EXPECT_EQ(FolderRoot(GetParam().folder), GetParam().root);
  EXPECT_EQ(PathRowTexts(GetParam().folder), GetParam().rows);
}

// The root is always the first row and keeps its trailing separator. For a network path it spans
// host and share, and gets its closing backslash even where the folder is given without one.
INSTANTIATE_TEST_SUITE_P(
    Folders, PathRules,
    ::testing::Values(
        PathCase{"PosixRoot", "/", "/", {"/"}},
        PathCase{"PosixFolder", "/home/anna", "/", {"/", "home", "anna"}},
        PathCase{"DriveRoot", "C:\\", "C:\\", {"C:\\"}},
        PathCase{"DriveFolder", "C:\\WINDOWS\\SYSTEM", "C:\\", {"C:\\", "WINDOWS", "SYSTEM"}},
        PathCase{"NetworkShare", "\\\\nas\\web\\site", "\\\\nas\\web\\", {"\\\\nas\\web\\", "site"}},
        PathCase{"NetworkShareRoot", "\\\\nas\\web", "\\\\nas\\web\\", {"\\\\nas\\web\\"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder's own form decides the separator and whether letter case counts: drive paths ignore
// case, POSIX paths do not. A root already ends in a separator, so joining adds no second one.
TEST(PathRules, JoinAndCompareBySystem) {
  EXPECT_EQ(JoinFolder("C:\\", "web"), "C:\\web");
  EXPECT_EQ(JoinFolder("C:\\web", "a b"), "C:\\web\\a b");
  EXPECT_EQ(JoinFolder("/", "home"), "/home");
  EXPECT_EQ(JoinFolder("/home", "anna"), "/home/anna");
  EXPECT_TRUE(SameFolderText("C:\\Web", "c:\\web"));
  EXPECT_FALSE(SameFolderText("/Web", "/web"));
  EXPECT_TRUE(PathIsUnder("C:\\web", "c:\\"));
  EXPECT_FALSE(PathIsUnder("D:\\web", "c:\\"));
  EXPECT_TRUE(PathIsUnder("/home/anna", "/home"));
  // A shared prefix is not enough: the match has to end at a folder boundary.
  EXPECT_FALSE(PathIsUnder("/homes", "/home"));
}

// The result is a position in the list, found with letter case ignored, or -1 where no listed root
// holds the path, as with the network share.
TEST(DriveIndex, LongestHoldingRootWins) {
  const std::vector<DriveEntry> drives = {{DriveKind::kFixed, "c:\\", "c: []"},
                                          {DriveKind::kFixed, "z:\\", "z: []"}};
  EXPECT_EQ(DriveIndexOf(drives, "Z:\\tmp"), 1);
  EXPECT_EQ(DriveIndexOf(drives, "C:\\"), 0);
  EXPECT_EQ(DriveIndexOf(drives, "\\\\nas\\web"), -1);
}

struct FilterCase {
  const char* name;
  const char* replacement;
  bool replaced;
  // Entries held after the call, each one a text and mask pair split at the bars.
  int entries;
};

class FilterReplace : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterReplace, EqualTextIgnoringCaseChangesNothing) {
  FilterBoxState box;
  box.Build(kDesignCaptions.filter);
  EXPECT_EQ(box.Replace(GetParam().replacement), GetParam().replaced);
  EXPECT_EQ(static_cast<int>(box.Entries().size()), GetParam().entries);
}

// The design filter has eight parts, so four entries, and a text differing only in case is refused
// and leaves them. The English one has ten parts, so five. A text without a bar is accepted but
// yields no entry.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilterReplace,
    ::testing::Values(
        FilterCase{"SameText", "All files (*.*)|*.*|html|*.htm*|gif|*.gif|jpg|*.jp*", false, 4},
        FilterCase{"OtherCase", "ALL FILES (*.*)|*.*|HTML|*.HTM*|GIF|*.GIF|JPG|*.JP*", false, 4},
        FilterCase{"English", "All files (*.*)|*.*|HTML (*.htm, *.html)|*.htm*|Text files(*.txt)|"
                              "*.txt|GIF pictures(*.gif)|*.gif|JPG pictures(*.jpg)|*.jp*",
                   true, 5},
        FilterCase{"NoBar", "nothing", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterMask, MaskInForceBySelection) {
  FilterBoxState box;
  box.Build(kDesignCaptions.filter);
  EXPECT_EQ(box.MaskInForce(0), "*.*");
  EXPECT_EQ(box.MaskInForce(2), "*.gif");
  // With nothing selected the last entry's mask applies; once the list is empty, the mask falls
  // back to all files.
  EXPECT_EQ(box.MaskInForce(-1), "*.jp*");
  box.Build("no entries");
  EXPECT_EQ(box.MaskInForce(0), "*.*");
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

struct ElideCase {
  const char* name;
  const char* text;
  int room;
  // The side that loses text, not the one that is kept.
  ElideSide side;
  const char* shown;
};

class Elide : public ::testing::TestWithParam<ElideCase> {};

// One pixel a byte: what fits, and where the cut goes.
TEST_P(Elide, CutsOnItsSide) {
  // The measure is passed in, so the cutting can be tested without a font; room then simply counts
  // bytes.
  const auto width = [](std::string_view text) { return static_cast<int>(text.size()); };
  const ElideCase& c = GetParam();
  EXPECT_EQ(ElideText(c.text, c.room, c.side, width), c.shown);
}

// The three dots count against the room: with 10, seven bytes of the end remain, and with 11 in
// the middle, four on each side. A room of 2 still gives all three dots, so the result can be
// wider than the room.
INSTANTIATE_TEST_SUITE_P(
    Texts, Elide,
    ::testing::Values(
        ElideCase{"FitsUnchanged", "c: [data]", 10, ElideSide::kStart, "c: [data]"},
        ElideCase{"StartKeepsTheEnd", "/media/anna/mnt1 []", 10, ElideSide::kStart, "...mnt1 []"},
        ElideCase{"EndKeepsTheStart", "<A HREF=\"a.htm\">A</A><BR>", 12, ElideSide::kEnd,
                  "<A HREF=\"..."},
        ElideCase{"MiddleKeepsBoth", "HTML (*.htm, *.html)", 11, ElideSide::kMiddle,
                  "HTML...tml)"},
        ElideCase{"NoRoomAtAll", "abcdef", 2, ElideSide::kEnd, "..."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvelo
