// The help list of "-h:HELP" and the console messages that end a run with a bad command line.
#pragma once

// "**...Clear Signal Every Distance...**", the tool's name, a line of stars and an empty line.
void PrintClosingBanner();
// The options for the configured model, category and operating system, then the closing banner.
void PrintHelpList();
// A line that holds none of the options the tool knows.
void PrintUnknownOptionMessage();
// A known option that nothing serves for this module (or no option at all reached the dispatch).
void PrintCommandLineError();
