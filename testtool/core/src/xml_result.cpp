// The XML result file.
#include "core/xml_result.h"

bool m_bXmlNewFile = false;
bool m_bCheckInfoOpen = false;
