#include "device_backend.h"

CWWANDevice::CWWANDevice(const plat::WCHAR* interfaceId) {
  if (!interfaceId) return;
  for (size_t i = 0; i + 1 < kInterfaceIdChars && interfaceId[i] != 0; ++i) m_szInterfaceId[i] = interfaceId[i];
}
