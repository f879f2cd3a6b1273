// The XML result file: one <Results> element per file, one Result element per reported item.
// The file stays open from the start call to the end call and is well formed after every call:
// it always ends with the end tags of what is open and "</Results>", this run's text going in
// before them (a start on a file that does not end so, or lacks its header, puts it right
// first). The end call post-processes it so that a file that several runs appended to keeps one
// <Results> element and no blank lines. Names and values are escaped for XML: line breaks as
// character references, bytes that are not UTF-8 as references to their byte values. A file
// that cannot be made or written sets m_bResultFilesFailed. Every Data element stands in a Result element: CHECK
// items that report after other items write into the open CHECK_INFO element (the ACM flag set:
// it stays open around the items between them) or open a fresh one (the flag unset).
#pragma once

enum XmlResultKind { XML_RESULT_END = -1, XML_START = 0, XML_ITEM = 1, XML_END = 2 };

// true when the start call created the XML file (or found it empty or without its header), false
// when it appends to an existing one.
extern bool m_bXmlNewFile;
// true once a CHECK_INFO element of the run was opened.
extern bool m_bCheckInfoOpen;

// kind 0 start, 1 item, 2 end, -1 result end; status is the item's result (0 pass, 1 fail, 1101
// empty parameter). Writes only while m_bCreateLogFolder is true; always returns 0. A
// second-antenna RSSI item (DIV, LTE M2) is written as a pair with its band's first-antenna
// section of the info file m_szXmlInfoIni, which it takes out of the file.
int WriteXmlResult(int iKind, const char* szName, int iStatus, const char* szValue, const char* szLowLimit,
                   const char* szUpLimit);
// The end-of-run fix-up, in one read of the XML file and one write: keeps only the last
// "</Results>" line and no blank lines, puts the header in front when it is missing, closes
// what an earlier run left open and leaves out a line cut by a kill. The new text is written to
// tmp.xml beside the XML file, which then replaces the file.
void FixXmlResultsEnd();
// Rewrites the XML file without blank lines (through tmp.xml beside it).
void RemoveBlankLines();
// True when every character is white space (an empty line too).
bool IsBlankLine(const char* szLine);
