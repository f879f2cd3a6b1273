// The band-5 follow-up of a table set over the own channel in module state 3: the module's
// WCDMA band-5 work-around, the once-per-process NVM lines, and the band-5 value copied to the
// second table's port A.
#pragma once

#include <string>

// 0, or the first failing step's code (1 to 4 from the own channel, 5 for an unusable answer).
int ATGTBAND5WAPlanB();

// The WCDMA band-5 value of an "AT+BODYSAR?" answer: the text between the 7th and the 8th comma
// of the answer's text (a length prefix is not part of it). False when the commas are missing or
// the value is not all digits within 0..235.
bool Band5ValueFromAnswer(const std::string& answer, int& value);

// True while the once-per-process lines have not all succeeded (set at load).
bool Band5OnceLinesPending();
