// Where the library finds its neighbours: the folder of the host process's executable.
#pragma once

#include <string>

// The host executable's folder with its trailing separator ("C:\Program Files\Velmar\DPR\"), read
// into a buffer of `capacity` characters; empty when the path cannot be read or does not fit.
std::string HostFolder(unsigned capacity = 260);
// The host executable's file name with its extension ("VELMAR.DARUVI.exe").
std::string HostFileName();
// "qzconfig.ini" in the host executable's folder.
std::string ConfigFilePath();
