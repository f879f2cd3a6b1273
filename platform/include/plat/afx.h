// The class library pieces the test tool uses: strings and string arrays, text files, the
// application calls.
#pragma once

#include "plat/afx_app.h"
#include "plat/afx_file.h"
#include "plat/afx_string.h"
