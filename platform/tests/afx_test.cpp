// The class library pieces: CString, CStringArray, CStdioFile in text mode, the application's
// message box and sub-string extraction.
#include "plat/afx.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "plat/modules.h"
#include "laptop_test.h"

using namespace plat;

namespace {

// One table row: `run` does the string work only when its test executes and gives the outcome as
// text, so that numbers and strings share one comparison. `name` becomes part of the test name, so
// it must be unique in the table and made of letters and digits.
struct StringCase {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

// Builds from the reported length instead of stopping at a zero, so a CString whose length
// disagrees with its contents makes the comparison fail.
std::string Str(const CString& s) { return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength())); }

class CStringOps : public ::testing::TestWithParam<StringCase> {};

TEST_P(CStringOps, GivesTheClassLibrarysResult) { EXPECT_EQ(GetParam().run(), GetParam().expected); }

// The rows concentrate on limits. Mid(-3, 2) on "abcdef" gives "ab": the start rises to 0 while
// the count stays 2. Replacing "aa" in "aaa" gives "ba" and a count of 1, because the search
// resumes after the replaced text. An empty search text is never found, so Find gives -1 and
// Replace changes nothing. Positions past the end are clipped: Delete(4, 10) removes just "ef",
// and Insert(10, ...) appends.
INSTANTIATE_TEST_SUITE_P(
    Table, CStringOps,
    ::testing::Values(
        StringCase{"NullIsEmpty", [] { return Str(CString(static_cast<const char*>(nullptr))); }, ""},
        StringCase{"Format", [] { CString s; s.Format("%04d%02d-%s", 2026, 7, "x"); return Str(s); }, "202607-x"},
        StringCase{"FormatLongerThanAnyBuffer",
                   [] { CString s; s.Format("%s", std::string(5000, 'a').c_str()); return std::to_string(s.GetLength()); },
                   "5000"},
        StringCase{"AppendFormat", [] { CString s("a"); s.AppendFormat("%d", 5); return Str(s); }, "a5"},
        StringCase{"FindText", [] { return std::to_string(CString("ati7 ati7").Find("ati7", 1)); }, "5"},
        StringCase{"FindMissing", [] { return std::to_string(CString("abc").Find("x")); }, "-1"},
        StringCase{"FindEmptyNeedle", [] { return std::to_string(CString("abc").Find("")); }, "-1"},
        StringCase{"FindStartBeyondEnd", [] { return std::to_string(CString("abc").Find('c', 10)); }, "-1"},
        StringCase{"ReverseFind", [] { return std::to_string(CString("a\\b\\c").ReverseFind('\\')); }, "3"},
        StringCase{"MidClipsCount", [] { return Str(CString("abcdef").Mid(4, 100)); }, "ef"},
        StringCase{"MidNegativeFirst", [] { return Str(CString("abcdef").Mid(-3, 2)); }, "ab"},
        StringCase{"MidBeyondEnd", [] { return Str(CString("abc").Mid(7)); }, ""},
        StringCase{"LeftTooLong", [] { return Str(CString("abc").Left(10)); }, "abc"},
        StringCase{"LeftNegative", [] { return Str(CString("abc").Left(-1)); }, ""},
        StringCase{"Right", [] { return Str(CString("abcdef").Right(2)); }, "ef"},
        StringCase{"MakeUpper", [] { CString s("Velmar k414"); return Str(s.MakeUpper()); }, "VELMAR K414"},
        StringCase{"MakeLower", [] { CString s("AT+CFUN"); return Str(s.MakeLower()); }, "at+cfun"},
        StringCase{"TrimWhiteSpace", [] { CString s(" \t\r\nOK\r\n "); return Str(s.Trim()); }, "OK"},
        StringCase{"TrimLeftChar", [] { CString s("00120"); return Str(s.TrimLeft('0')); }, "120"},
        StringCase{"TrimRightSet", [] { CString s("OK,;,"); return Str(s.TrimRight(",;")); }, "OK"},
        StringCase{"TrimAllAway", [] { CString s(" \t "); return Str(s.Trim()); }, ""},
        StringCase{"CompareNoCase", [] { return std::to_string(CString("Velmar").CompareNoCase("VELMAR")); }, "0"},
        StringCase{"CompareNoCaseOrder", [] { return std::to_string(CString("a").CompareNoCase("B")); }, "-1"},
        StringCase{"Compare", [] { return std::to_string(CString("b").Compare("a")); }, "1"},
        StringCase{"ReplaceEvery", [] { CString s("-f:DPR DPR"); const int n = s.Replace("DPR", "BODYSAR"); return Str(s) + "/" + std::to_string(n); },
                   "-f:BODYSAR BODYSAR/2"},
        StringCase{"ReplaceNotOverlapping", [] { CString s("aaa"); const int n = s.Replace("aa", "b"); return Str(s) + "/" + std::to_string(n); }, "ba/1"},
        StringCase{"ReplaceEmptyOld", [] { CString s("abc"); return std::to_string(s.Replace("", "x")) + Str(s); }, "0abc"},
        StringCase{"ReplaceChar", [] { CString s("a,b,c"); s.Replace(',', ';'); return Str(s); }, "a;b;c"},
        StringCase{"DeleteClipped", [] { CString s("abcdef"); s.Delete(4, 10); return Str(s); }, "abcd"},
        StringCase{"InsertClipped", [] { CString s("ab"); s.Insert(10, "cd"); return Str(s); }, "abcd"},
        StringCase{"Remove", [] { CString s("a b c"); s.Remove(' '); return Str(s); }, "abc"},
        StringCase{"Tokenize",
                   [] {
                     CString s(",a,,b c");
                     std::string out;
                     int pos = 0;
                     // The loop must end on pos being -1 and not on an empty token. The leading
                     // comma and the double comma are skipped as runs of separators, so the tokens
                     // are a, b and c, and pos is still valid when the last of them is returned.
                     for (CString t = s.Tokenize(", ", pos); pos != -1; t = s.Tokenize(", ", pos)) out += Str(t) + "|";
                     return out;
                   },
                   "a|b|c|"},
        StringCase{"Concatenate", [] { return Str(CString("a") + "b" + CString("c") + 'd'); }, "abcd"},
        StringCase{"PrefixConcatenate", [] { return Str("x" + CString("y")); }, "xy"},
        StringCase{"GetAtOutside", [] { return std::to_string(static_cast<int>(CString("a").GetAt(5))); }, "0"},
        StringCase{"GetBufferReleaseAtNul",
                   [] {
                     CString s("old");
                     char* p = s.GetBuffer(10);
                     // GetBuffer(10) asks for ten characters and the terminator comes on top,
                     // hence the 11. ReleaseBuffer without an argument then takes the length from
                     // the zero that snprintf wrote, here 8.
                     std::snprintf(p, 11, "%s", "new text");
                     s.ReleaseBuffer();
                     return Str(s);
                   },
                   "new text"},
        StringCase{"ReleaseBufferLength",
                   [] {
                     CString s("abcdef");
                     s.GetBuffer();
                     // An explicit length cuts the string there, even though the buffer holds no
                     // zero at that position.
                     s.ReleaseBuffer(3);
                     return Str(s);
                   },
                   "abc"},
        StringCase{"ReleaseBufferNeverBeyond",
                   [] {
                     CString s("ab");
                     s.GetBuffer(0);
                     // The length is clipped to what the buffer holds; accepting 100 would expose
                     // characters that were never written.
                     s.ReleaseBuffer(100);
                     return Str(s);
                   },
                   "ab"}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(CString, ConvertsToConstCharAndComparesWithText) {
  const CString s("K416");
  // The conversion is implicit, which is what lets a CString go straight to functions that take a
  // const char*.
  const char* p = s;
  EXPECT_STREQ(p, "K416");
  EXPECT_TRUE(s == "K416");
  // The literal stands on the left here, which needs an operator of its own or a conversion from
  // text. The next check shows that comparison is case-sensitive.
  EXPECT_TRUE("K416" == s);
  EXPECT_TRUE(s != "k416");
  EXPECT_FALSE(CString("a") == CString("b"));
}

// `index` counts from 0. `found` and `field` are separate because an empty field that exists and a
// missing one both leave an empty string.
struct ExtractCase {
  const char* name;
  const char* full;
  int index;
  char sep;
  BOOL found;
  const char* field;
};

class ExtractSubString : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractSubString, TakesTheFieldOrReportsItMissing) {
  const ExtractCase& c = GetParam();
  // Starts with text so that the rows expecting "" prove the output is cleared, also when the
  // field is missing.
  CString out("stale");
  EXPECT_EQ(AfxExtractSubString(out, c.full, c.index, c.sep), c.found);
  EXPECT_EQ(Str(out), c.field);
}

// A text with n separators has n + 1 fields: "a," has an empty field 1 and reports TRUE, while
// "a,b" has no field 2 and reports FALSE.
INSTANTIATE_TEST_SUITE_P(Table, ExtractSubString,
                         ::testing::Values(ExtractCase{"First", "a,b,c", 0, ',', TRUE, "a"},
                                           ExtractCase{"Last", "a,b,c", 2, ',', TRUE, "c"},
                                           ExtractCase{"EmptyField", "a,,c", 1, ',', TRUE, ""},
                                           ExtractCase{"TrailingEmpty", "a,", 1, ',', TRUE, ""},
                                           ExtractCase{"BeyondTheFields", "a,b", 2, ',', FALSE, ""},
                                           ExtractCase{"NegativeIndex", "a,b", -1, ',', FALSE, ""},
                                           ExtractCase{"NullText", nullptr, 0, ',', FALSE, ""},
                                           ExtractCase{"DefaultLineSeparator", "x\ny", 1, '\n', TRUE, "y"}),
                         [](const ::testing::TestParamInfo<ExtractCase>& info) { return std::string(info.param.name); });

TEST(CStringArray, AddsGetsAndStaysSafeOutside) {
  CStringArray list;
  EXPECT_EQ(list.Add("a"), 0);
  EXPECT_EQ(list.Add(CString("b")), 1);
  EXPECT_EQ(list.GetSize(), 2);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Str(list[1]), "b");
  // Reading outside the array, on either side, gives an empty string and does not end the program.
  EXPECT_EQ(Str(list.GetAt(7)), "");
  EXPECT_EQ(Str(list.GetAt(-1)), "");
  // SetAt never grows the array; a write outside it is dropped, as the unchanged size shows.
  list.SetAt(5, "ignored");
  EXPECT_EQ(list.GetSize(), 2);
  list[9] = "scratch";  // outside: written to a scratch element, the array unchanged
  EXPECT_EQ(list.GetSize(), 2);
  // SetAtGrow does extend it: index 3 on two elements makes the size 4, and the skipped element 2
  // is filled with an empty string.
  list.SetAtGrow(3, "d");
  EXPECT_EQ(list.GetSize(), 4);
  EXPECT_EQ(Str(list[2]), "");
  // Removes "a" and "b", so the empty element moves to index 0 and "d" from index 3 to 1.
  list.RemoveAt(0, 2);
  EXPECT_EQ(Str(list[1]), "d");
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
}

// Tests that need a file system run in this fixture, where a file on C: appears under drive_ on
// the host. That lets them write through CStdioFile and check the raw bytes from outside, or the
// reverse.
class AfxLaptop : public testsupport::LaptopTest {};

TEST_F(AfxLaptop, TextModeWritesCrLfAndReadsLinesBack) {
  CStdioFile file;
  ASSERT_TRUE(file.Open("C:\\t.txt", CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText));
  EXPECT_TRUE(file.WriteString("<?xml?>\n<Results>\n"));
  // Closing comes before the byte check so that buffered text has reached the disk, and it frees
  // the object to be opened again below.
  file.Close();
  EXPECT_EQ(FileBytes(drive_ / "t.txt"), "<?xml?>\r\n<Results>\r\n");

  ASSERT_TRUE(file.Open("C:\\t.txt", CStdioFile::modeRead | CStdioFile::typeText));
  CString line;
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(Str(line), "<?xml?>");
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(Str(line), "<Results>");
  // At the end of the file the result is FALSE and the line is emptied, so the previous line can't
  // be mistaken for a new one.
  EXPECT_FALSE(file.ReadString(line));
  EXPECT_EQ(Str(line), "");
}

TEST_F(AfxLaptop, LongLinesAndALastLineWithoutEndAreReadWhole) {
  // 5000 characters are meant to exceed a read in fixed-size pieces; the line must still arrive as
  // one.
  const std::string longLine(5000, 'x');
  Put("l.txt", longLine + "\r\nlast");
  CStdioFile file;
  ASSERT_TRUE(file.Open("C:\\l.txt", CStdioFile::modeRead));
  CString line;
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(line.GetLength(), 5000);
  // A last line without a line end counts as a line. Only the following call reports the end.
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(Str(line), "last");
  EXPECT_FALSE(file.ReadString(line));
}

TEST_F(AfxLaptop, OpenFlagsDecideCreationTruncationAndAppending) {
  CStdioFile file;
  CFileException error;
  // The exception object is optional: this call passes one and learns the cause, the next goes
  // without and gets just the FALSE.
  EXPECT_FALSE(file.Open("C:\\missing.txt", CStdioFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_FALSE(file.Open("C:\\missing.txt", CStdioFile::modeWrite));  // no modeCreate: must exist
  // A failed open must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(drive_ / "missing.txt"));

  Put("a.txt", "one\r\n");
  ASSERT_TRUE(file.Open("C:\\a.txt", CStdioFile::modeCreate | CStdioFile::modeNoTruncate | CStdioFile::modeWrite));
  // The seek is there to show that it has no influence: the text still lands after "one", not over
  // it.
  file.SeekToBegin();
  file.WriteString("two\n");  // kept files are appended to
  file.Close();
  EXPECT_EQ(FileBytes(drive_ / "a.txt"), "one\r\ntwo\r\n");

  // Without modeNoTruncate, modeCreate empties an existing file at opening, before anything is
  // written.
  ASSERT_TRUE(file.Open("C:\\a.txt", CStdioFile::modeCreate | CStdioFile::modeWrite));
  file.Close();
  EXPECT_EQ(FileBytes(drive_ / "a.txt"), "");
}

TEST_F(AfxLaptop, SeekAndPositionCountBytesOnDisk) {
  Put("p.txt", "ab\r\ncd\r\n");
  CStdioFile file;
  ASSERT_TRUE(file.Open("C:\\p.txt", CStdioFile::modeRead));
  CString line;
  file.ReadString(line);
  // The line is "ab", but its CR and LF count as well, so the position is 4 and not 2 or 3. Both
  // lines together make the 8 bytes expected below.
  EXPECT_EQ(file.GetPosition(), 4);
  EXPECT_EQ(file.GetLength(), 8);
  EXPECT_EQ(file.SeekToEnd(), 8);
  EXPECT_EQ(file.Seek(0, CStdioFile::begin), 0);
}

TEST_F(AfxLaptop, CallsOnAClosedFileFailQuietly) {
  // The file is never opened. Each call reports failure in its own way: FALSE, -1 or a null
  // pointer, and Close has nothing to do.
  CStdioFile file;
  CString line;
  EXPECT_FALSE(file.ReadString(line));
  EXPECT_FALSE(file.WriteString("x"));
  EXPECT_EQ(file.Seek(0, CStdioFile::end), -1);
  char buffer[4];
  EXPECT_EQ(file.ReadString(buffer, sizeof buffer), nullptr);
  file.Close();
}

TEST_F(AfxLaptop, MessageBoxAnswersAtOnceWithItsDefault) {
  EXPECT_EQ(AfxMessageBox("Open Scenario File Fail!", MB_OK | MB_ICONERROR), IDOK);
  // MB_DEFBUTTON2 makes the second button of the Yes/No pair the default, so the answer is IDNO; a
  // fixed answer of the first button would fail here.
  EXPECT_EQ(AfxMessageBox("question", MB_YESNO | MB_DEFBUTTON2), IDNO);
  const std::string trace = FileBytes(root_ / "trace" / "messagebox.log");
  // Looks for the text as a part of the log, since the file also holds whatever else the trace
  // records about the box.
  EXPECT_NE(trace.find("text=Open Scenario File Fail!"), std::string::npos);
}

TEST(AfxWinInit, NeedsAnInstanceAndKeepsTheCommandLine) {
  // Without an instance handle the call fails, so the test then takes the handle of the running
  // program to get a valid one.
  EXPECT_FALSE(AfxWinInit(nullptr, nullptr, nullptr, 0));
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  char cmd[] = "-f:BODYSAR";
  EXPECT_TRUE(AfxWinInit(self, nullptr, cmd, 0));
  // AfxGetCmdLine takes no argument: it returns what AfxWinInit was given, so that call has to
  // come first.
  EXPECT_STREQ(AfxGetCmdLine(), "-f:BODYSAR");
  EXPECT_STREQ(AfxGetAppName(), "plat_tests");
}

}  // namespace
