// `testbed reg query|add|delete`: the laptop's registry, read and changed as reg.exe does it, with
// reg.exe's output and error texts, on the registry store the platform layer's registry calls use.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "protocol/registry_store.h"
#include "protocol/text.h"
#include "protocol/win32_codes.h"

namespace testbed::ctl {

namespace {

using namespace win32;
using registry::Key;
using registry::Status;
using BYTE = std::uint8_t;

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";

// ParseKey fills this in. rootName holds the long form even when the user typed the short one, so
// `hklm\Software` is shown as HKEY_LOCAL_MACHINE\Software.
struct KeyName {
  registry::Root root = registry::Root::LocalMachine;
  std::string rootName;  // as reg.exe prints it
  std::string path;      // below the root, without leading or trailing backslash
  std::string Full() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

// Which options are legal depends on op, so op must be set before ParseOptions runs. It is one of
// QUERY, ADD and DELETE in capitals, because it is compared exactly.
struct Options {
  std::string op;
  KeyName key;
  // Empty optional and empty string differ: the first means no value was named, the second the
  // key's default value.
  std::optional<std::string> valueName;  // /v NAME, or "" for /ve
  bool allValues = false;                // /va
  bool recurse = false;                  // /s (query)
  bool force = false;                    // /f
  std::optional<std::string> type;       // /t
  std::optional<std::string> data;       // /d
  // Two characters, a backslash and the digit 0, and not a zero byte.
  std::string separator = "\\0";         // /s SEP (add, REG_MULTI_SZ)
  bool view32 = false;                   // /reg:32 (/reg:64 and the default: the 64-bit view)
};

int Syntax(const std::string& op) {
  std::fprintf(stderr, "ERROR: Invalid syntax.\nType \"REG %s /?\" for usage.\n", op.c_str());
  return 1;
}

// Turns a status of the registry store into a message and returns 1 for all of them, so callers
// can write `return Fail(r)`. It must not be called with ERROR_SUCCESS, which would print as a
// failed call.
int Fail(Status code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: std::fprintf(stderr, "%s\n", kNotFound); break;
    case ERROR_ACCESS_DENIED: std::fprintf(stderr, "ERROR: Access is denied.\n"); break;
    case ERROR_REGISTRY_CORRUPT:
      std::fprintf(stderr, "ERROR: The configuration registry database is corrupt.\n");
      break;
    case ERROR_PATH_NOT_FOUND:
      std::fprintf(stderr, "ERROR: The system cannot find the path specified. (Is TESTBED_ROOT set?)\n");
      break;
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER: std::fprintf(stderr, "ERROR: Invalid key name.\n"); break;
    default: std::fprintf(stderr, "ERROR: The registry call failed with error %ld.\n", static_cast<long>(code));
  }
  return 1;
}

bool ParseKey(const std::string& text, KeyName& key) {
  const std::size_t slash = text.find('\\');
  // Without a backslash, slash is npos and substr takes the whole text, so a bare `HKLM` names the
  // root itself with an empty path.
  const std::string root = text.substr(0, slash);
  struct RootName {
    const char* shortName;
    const char* longName;
    registry::Root key;
  };
  const RootName roots[] = {{"HKLM", "HKEY_LOCAL_MACHINE", registry::Root::LocalMachine},
                            {"HKCU", "HKEY_CURRENT_USER", registry::Root::CurrentUser},
                            {"HKCR", "HKEY_CLASSES_ROOT", registry::Root::ClassesRoot},
                            {"HKU", "HKEY_USERS", registry::Root::Users}};
  for (const RootName& r : roots) {
    if (testbed::EqualsNoCase(root, r.shortName) || testbed::EqualsNoCase(root, r.longName)) {
      key.root = r.key;
      key.rootName = r.longName;
      key.path = slash == std::string::npos ? std::string() : text.substr(slash + 1);
      while (!key.path.empty() && key.path.back() == '\\') key.path.pop_back();
      // Trailing backslashes were removed above, so `HKLM\Software\` gives the path `Software`. A
      // path that still begins with a backslash, as in `HKLM\\Software`, is refused. An empty path
      // is accepted here; RunAdd and RunDelete refuse it later.
      return key.path.empty() || key.path.front() != '\\';
    }
  }
  return false;
}

// Reads the options after the key; false on anything reg.exe would reject.
bool ParseOptions(const std::vector<std::string>& args, Options& o) {
  // Starts at 2 because args[0] is the operation and args[1] the key.
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the following argument as the option's value and moves the loop past it. It is taken
    // whatever it looks like: `/v /f` names a value called `/f` and does not force anything.
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (testbed::EqualsNoCase(a, "/v")) {
      // /v and /ve share valueName, so giving both, or either one twice, is a syntax error.
      if (o.valueName || !next(v)) return false;
      o.valueName = v;
    } else if (testbed::EqualsNoCase(a, "/ve")) {
      if (o.valueName) return false;
      o.valueName = std::string();
    } else if (testbed::EqualsNoCase(a, "/va") && o.op == "DELETE") {
      o.allValues = true;
    } else if (testbed::EqualsNoCase(a, "/f") && o.op != "QUERY") {
      o.force = true;
    } else if (testbed::EqualsNoCase(a, "/t") && o.op == "ADD") {
      if (o.type || !next(v)) return false;
      o.type = v;
    } else if (testbed::EqualsNoCase(a, "/d") && o.op == "ADD") {
      if (o.data || !next(v)) return false;
      o.data = v;
    } else if (testbed::EqualsNoCase(a, "/s") && o.op == "ADD") {
      // An empty separator would be found at every position without moving forward, so BuildData
      // could not split with it.
      if (!next(v) || v.empty()) return false;
      o.separator = v;
    } else if (testbed::EqualsNoCase(a, "/s") && o.op == "QUERY") {
      o.recurse = true;
    } else if (testbed::EqualsNoCase(a, "/reg:32")) {
      // Of several /reg options the last one counts.
      o.view32 = true;
    } else if (testbed::EqualsNoCase(a, "/reg:64")) {
      o.view32 = false;
    } else {
      return false;
    }
  }
  // Naming one value and asking for all of them contradict each other. This is checked at the end
  // so that the order of the options does not matter.
  return !(o.allValues && o.valueName);
}

// Returns true only for `y` or `yes` in any letter case. The question has no line end, so it is
// flushed to be visible before the read.
bool Confirm(const std::string& question) {
  std::printf("%s (Yes/No)? ", question.c_str());
  std::fflush(stdout);
  std::string answer;
  // End of input counts as an empty answer and therefore as a refusal, so a script without input
  // changes nothing unless it gives /f.
  if (!std::getline(std::cin, answer)) answer.clear();
  if (testbed::EqualsNoCase(answer, "y") || testbed::EqualsNoCase(answer, "yes")) return true;
  std::printf("The operation was cancelled by the user.\n");
  return false;
}

const char* TypeName(std::uint32_t type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "REG_UNKNOWN";
  }
}

std::string HexBytes(const std::vector<BYTE>& data) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (BYTE b : data) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

// Data whose size does not fit its number type, such as a REG_DWORD of 3 bytes, falls through to
// the plain hex form at the end, as do the types without a form of their own.
std::string ShowData(std::uint32_t type, const std::vector<BYTE>& data) {
  char number[32];
  if (type == REG_DWORD && data.size() == 4) {
    // The lowest byte is stored first: 10 00 00 00 shows as 0x10. The top byte is widened to
    // unsigned before the shift, because 0x80 moved up by 24 bits does not fit a signed int.
    const std::uint32_t x = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    std::snprintf(number, sizeof number, "0x%x", x);
    return number;
  }
  if (type == REG_QWORD && data.size() == 8) {
    unsigned long long x = 0;
    // Runs from the last byte to the first, since the highest byte is stored last.
    for (int i = 7; i >= 0; --i) x = (x << 8) | data[i];
    std::snprintf(number, sizeof number, "0x%llx", x);
    return number;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string text(data.begin(), data.end());
    // Stops at the first zero byte. Without one, find gives npos and the whole text is shown, so
    // data stored without its end is shown too.
    return text.substr(0, text.find('\0'));
  }
  if (type == REG_MULTI_SZ) {
    std::string out;
    std::string current;
    bool first = true;
    for (BYTE b : data) {
      if (b != 0) {
        current += static_cast<char>(b);
        continue;
      }
      // The bytes 61 00 62 00 00 give `a`, then `b`, and the last zero finds current empty and
      // ends the list: the result is `a\0b`. The mark between items is `\0` whichever separator
      // was used to add them.
      if (current.empty()) break;  // the empty string that ends the list
      out += (first ? "" : "\\0") + current;
      first = false;
      current.clear();
    }
    // Shows a last string that has no zero byte behind it instead of losing it.
    if (!current.empty()) out += (first ? "" : "\\0") + current;
    return out;
  }
  return HexBytes(data);
}

using ValueItem = registry::Value;

void PrintValue(const ValueItem& v) {
  std::printf("    %s    %s    %s\n", v.name.empty() ? "(Default)" : v.name.c_str(), TypeName(v.type),
              ShowData(v.type, v.data).c_str());
}

Status SubKeys(const Key& key, std::vector<std::string>& names) {
  std::vector<registry::SubKey> subKeys;
  if (const Status r = registry::ListSubKeys(key.dir, subKeys); r != ERROR_SUCCESS) return r;
  for (const registry::SubKey& s : subKeys) names.push_back(s.name);
  return ERROR_SUCCESS;
}

// Prints one key and, with /s, everything below it. `matches` is shared by all levels and counts
// found values when a name was given, otherwise visited keys. `top` is true only for the key the
// user named, so a subkey without the value is no error.
Status QueryKey(const Key& parent, const std::string& fullName, const std::string& subKey, const Options& o, bool top,
                int& matches) {
  Key key;
  Status r = registry::OpenKey(parent, subKey, o.view32, key);
  if (r != ERROR_SUCCESS) return r;
  std::vector<ValueItem> values;
  std::vector<std::string> subKeys;
  // Values and subkeys are both read before the first line is printed, so a key that cannot be
  // read leaves no half output.
  r = registry::ReadValues(key.dir, values);
  if (r == ERROR_SUCCESS) r = SubKeys(key, subKeys);
  if (r != ERROR_SUCCESS) return r;
  if (o.valueName) {
    const ValueItem* found = nullptr;
    for (const auto& v : values) {
      if (testbed::EqualsNoCase(v.name, *o.valueName)) found = &v;
    }
    if (found) {
      std::printf("\n%s\n", fullName.c_str());
      PrintValue(*found);
      // With /s the empty line is left out, because the next key's heading and the closing line
      // each begin with one.
      if (!o.recurse) std::printf("\n");
      ++matches;
    }
    if (o.recurse) {
      // The result is not looked at: a subkey that fails is passed over and the search goes on
      // with the next one.
      for (const auto& s : subKeys) QueryKey(key, fullName + "\\" + s, s, o, false, matches);
    }
    // Only a plain query reports a missing value as an error. With /s, RunQuery tells it from the
    // count.
    return (top && !o.recurse && matches == 0) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  }
  std::printf("\n%s\n", fullName.c_str());
  for (const auto& v : values) PrintValue(v);
  ++matches;
  if (o.recurse) {
    for (const auto& s : subKeys) QueryKey(key, fullName + "\\" + s, s, o, false, matches);
  } else {
    std::printf("\n");
    // Without /s the subkeys are listed by name only and do not count as matches.
    for (const auto& s : subKeys) std::printf("%s\\%s\n", fullName.c_str(), s.c_str());
  }
  return ERROR_SUCCESS;
}

int RunQuery(const Key& root, const Options& o) {
  int matches = 0;
  const Status r = QueryKey(root, o.key.Full(), o.key.path, o, true, matches);
  if (r != ERROR_SUCCESS) return Fail(r);
  if (o.recurse) std::printf("\nEnd of search: %d match(es) found.\n", matches);
  // A recursive search that found nothing prints its closing line with 0 and still ends with 1. A
  // plain query that found nothing has already left through Fail.
  return matches == 0 && o.recurse ? 1 : 0;
}

// Reads decimal digits, or hex digits after 0x, up to and including max. Signs, spaces and a bare
// `0x` are refused. On false, value may hold a part of the number, so callers must not use it.
bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t start = hex ? 2 : 0;
  value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    const unsigned base = hex ? 16 : 10;
    // Tests for overflow before multiplying, so it also works when max is the largest 64-bit
    // number. With max 4294967295 and the text 4294967296, value is 429496729 at the last digit,
    // the limit is (4294967295 - 6) / 10 = 429496728, and the number is refused.
    if (value > (max - digit) / base) return false;
    value = value * base + digit;
  }
  return true;
}

// The data of /d as the bytes of the value; false when they do not fit the type.
bool BuildData(const Options& o, std::uint32_t& type, std::vector<BYTE>& data) {
  const std::string typeName = o.type.value_or("REG_SZ");
  const std::string text = o.data.value_or("");
  std::uint64_t number = 0;
  if (testbed::EqualsNoCase(typeName, "REG_SZ") || testbed::EqualsNoCase(typeName, "REG_EXPAND_SZ")) {
    type = testbed::EqualsNoCase(typeName, "REG_SZ") ? REG_SZ : REG_EXPAND_SZ;
    data.assign(text.begin(), text.end());
    // The ending zero is stored as part of the data, so an empty text becomes one zero byte.
    data.push_back(0);
  } else if (testbed::EqualsNoCase(typeName, "REG_MULTI_SZ")) {
    type = REG_MULTI_SZ;
    std::size_t pos = 0;
    // text does not change inside the loop, so this condition only skips the splitting of an empty
    // text; the loop ends through the break or the return.
    while (!text.empty()) {
      const std::size_t sep = text.find(o.separator, pos);
      const std::string item = text.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
      // This also refuses a separator at the start or the end of the text, since an empty item
      // stands before or after it.
      if (item.empty()) return false;  // reg.exe refuses empty strings inside the list
      data.insert(data.end(), item.begin(), item.end());
      data.push_back(0);
      if (sep == std::string::npos) break;
      pos = sep + o.separator.size();
    }
    // One more zero closes the list: `a\0b` with the default separator becomes 61 00 62 00 00, and
    // an empty text a single zero byte.
    data.push_back(0);
  } else if (testbed::EqualsNoCase(typeName, "REG_DWORD")) {
    type = REG_DWORD;
    // A missing or empty /d means 0, because ParseNumber refuses an empty text.
    if (!ParseNumber(text.empty() ? "0" : text, 0xFFFFFFFFull, number)) return false;
    // Stores the lowest byte first, the order ShowData reads: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<BYTE>(number >> (8 * i)));
  } else if (testbed::EqualsNoCase(typeName, "REG_QWORD")) {
    type = REG_QWORD;
    if (!ParseNumber(text.empty() ? "0" : text, ~0ull, number)) return false;
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<BYTE>(number >> (8 * i)));
  } else if (testbed::EqualsNoCase(typeName, "REG_BINARY") || testbed::EqualsNoCase(typeName, "REG_NONE")) {
    type = testbed::EqualsNoCase(typeName, "REG_BINARY") ? REG_BINARY : REG_NONE;
    // Two hex digits make one byte, so an odd count cannot be split. An empty text is fine and
    // gives a value without data.
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
      std::uint64_t byte = 0;
      // The 0x put in front makes ParseNumber read the pair as hex: `10` becomes the byte 16 and
      // not 10.
      if (!ParseNumber("0x" + text.substr(i, 2), 0xFF, byte)) return false;
      data.push_back(static_cast<BYTE>(byte));
    }
  } else {
    return false;
  }
  return true;
}

// Takes its own copy of the options because it may fill in valueName.
int RunAdd(const Key& root, Options o) {
  // Type or data without a value name set the default value, as reg.exe does.
  if (!o.valueName && (o.type || o.data)) o.valueName = std::string();
  std::uint32_t type = 0;
  std::vector<BYTE> data;
  // Checked before the key is opened, so data that does not fit its type does not leave a newly
  // created key behind.
  if (o.valueName && !BuildData(o, type, data)) return Syntax("ADD");
  if (o.key.path.empty()) return Syntax("ADD");
  Key key;
  Status r = registry::OpenOrCreateKey(root, o.key.path, o.view32, key);
  if (r != ERROR_SUCCESS) return Fail(r);
  if (o.valueName) {
    registry::Value existing;
    // Only a value that can be read leads to the question, and /f skips the lookup altogether. A
    // refusal returns before SetValue, so the old data stays.
    if (!o.force && registry::QueryValue(key, *o.valueName, existing) == ERROR_SUCCESS) {
      const std::string shown = o.valueName->empty() ? "(Default)" : *o.valueName;
      if (!Confirm("Value " + shown + " exists, overwrite")) return 1;
    }
    r = registry::SetValue(key.registryDir, key.dir, *o.valueName, type, std::move(data));
  }
  // Without a value name, r still holds the success of OpenOrCreateKey, so `reg add KEY` just
  // makes sure that the key exists.
  if (r != ERROR_SUCCESS) return Fail(r);
  std::printf("The operation completed successfully.\n");
  return 0;
}

int RunDelete(const Key& root, const Options& o) {
  // A bare root such as HKLM cannot be deleted, and neither can its values through this command.
  if (o.key.path.empty()) return Syntax("DELETE");
  Key key;
  Status r = registry::OpenKey(root, o.key.path, o.view32, key);
  if (r != ERROR_SUCCESS) return Fail(r);
  if (o.valueName) {
    registry::Value existing;
    // The value is looked up before the question, so a missing one is reported as not found and
    // the user is not asked about it.
    r = registry::QueryValue(key, *o.valueName, existing);
    const std::string shown = o.valueName->empty() ? "(Default)" : *o.valueName;
    if (r == ERROR_SUCCESS && !o.force && !Confirm("Delete the registry value " + shown)) return 1;
    if (r == ERROR_SUCCESS) r = registry::DeleteValue(key.registryDir, key.dir, *o.valueName);
  } else if (o.allValues) {
    if (!o.force && !Confirm("Delete all values under the registry key " + o.key.Full())) return 1;
    std::vector<ValueItem> values;
    r = registry::ReadValues(key.dir, values);
    // Works on the list read beforehand, so deleting does not disturb the walk. The first failure
    // stops it, and the values deleted until then stay deleted.
    for (std::size_t i = 0; r == ERROR_SUCCESS && i < values.size(); ++i) {
      r = registry::DeleteValue(key.registryDir, key.dir, values[i].name);
    }
  } else {
    if (!o.force && !Confirm("Permanently delete the registry key " + o.key.Full())) return 1;
    r = registry::DeleteTree(key.registryDir, key.dir);
    // The key itself is deleted only after DeleteTree has succeeded, so a failure there leaves the
    // key in place.
    if (r == ERROR_SUCCESS) r = registry::DeleteKey(key.registryDir, key.dir);
  }
  if (r != ERROR_SUCCESS) return Fail(r);
  std::printf("The operation completed successfully.\n");
  return 0;
}

// Checks run from the command line inwards: operation, key, options, then the laptop folder. Wrong
// syntax is therefore reported before the store is opened, and all failures here give exit code 1.
int RunReg(const std::vector<std::string>& args) {
  if (args.empty()) return Syntax("");
  Options o;
  for (const char* op : {"QUERY", "ADD", "DELETE"}) {
    // Stores the capital spelling from the list, whatever case the user typed, since op is
    // compared exactly from here on and printed in the syntax message.
    if (testbed::EqualsNoCase(args[0], op)) o.op = op;
  }
  if (o.op.empty()) return Syntax("");
  if (args.size() < 2) return Syntax(o.op);
  if (!ParseKey(args[1], o.key)) {
    std::fprintf(stderr, "ERROR: Invalid key name.\nType \"REG %s /?\" for usage.\n", o.op.c_str());
    return 1;
  }
  if (!ParseOptions(args, o)) return Syntax(o.op);
  if (LaptopFolder().empty()) {
    std::fprintf(stderr, "ERROR: no laptop folder: give --root DIR or set TESTBED_ROOT.\n");
    return 1;
  }
  const auto registryDir = registry::RegistryDir(LaptopFolder());
  if (!registryDir) return Fail(ERROR_PATH_NOT_FOUND);
  const Key root = registry::RootKey(*registryDir, o.key.root);
  if (o.op == "QUERY") return RunQuery(root, o);
  if (o.op == "ADD") return RunAdd(root, o);
  return RunDelete(root, o);
}

}  // namespace

TESTBED_COMMAND("reg", "reg query|add|delete KEY [/v NAME|/ve] [/t TYPE] [/d DATA] [/f]",
                "read or change the laptop's registry as reg.exe does", RunReg);

}  // namespace testbed::ctl
