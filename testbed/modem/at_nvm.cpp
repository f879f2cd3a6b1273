/*
 * Reads, writes and stores NVM elements by their textual path. Resolve matches a path against the
 * model's layout and yields the addressed elements with their full names and factory words; the
 * names are the keys of two maps in the modem state, a working copy and a stored copy. A write
 * goes to the working copy, and a store command moves an item's entries from there to the stored
 * copy. A read takes the working copy first, then the stored one, then the factory words. The
 * working copy counts only as long as its restart mark matches the modem's, so a value not stored
 * is lost with a restart.
 */
#include "modem/at_nvm.h"
#include "modem/at_text.h"

#include <algorithm>
#include <charconv>

#include "modem/nvm_layout.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

constexpr std::string_view kPrefix = "at@nvm:";
constexpr size_t kMaxIndex = 999999;


// Returns at least one part, so callers may use front() and back(): an empty text gives one empty
// part, and "1, 2," gives "1", "2" and "". The parts are views into `text`, which must outlive
// them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t at = text.find(separator);
    parts.push_back(Trim(text.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<size_t> Index(std::string_view text) {
  size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: for "12a" parsing stops at the "a", `end` falls short
  // and the index is refused.
  if (text.empty() || text.front() == '+' || ec != std::errc() || end != text.data() + text.size() || value > kMaxIndex) {
    return std::nullopt;
  }
  return value;
}

// Capitals are refused, so paths have to be lower-cased before they get here, as the callers of
// Resolve do.
bool IsName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// One word of a value in its plain decimal form; nothing when it is no 32-bit number.
std::optional<std::string> Word(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '+' || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The sign was taken off above, so the magnitude is compared: down to -2147483648 with a sign,
  // up to 4294967295 without. Parsing in 64 bits keeps a slightly larger number from wrapping
  // before this test.
  if (value > (negative ? 0x80000000ull : 0xffffffffull)) return std::nullopt;
  // Rebuilding the text from the number drops leading zeros, and "-0" becomes "0".
  return (negative && value != 0 ? "-" : "") + std::to_string(value);
}

size_t WordCount(std::string_view words) { return static_cast<size_t>(std::count(words.begin(), words.end(), ',')) + 1; }

// A path segment of a command: "overridevals", "overridevals[5]" or "table[1, 9]".
struct Segment {
  std::string_view name;
  bool indexed = false;
  bool range = false;
  size_t low = 0;
  size_t high = 0;
};

std::optional<Segment> ParseSegment(std::string_view text) {
  Segment s;
  const size_t open = text.find('[');
  s.name = text.substr(0, open);
  if (!IsName(s.name)) return std::nullopt;
  if (open == std::string_view::npos) return s;
  // With "[" at `open` and "]" as the last character, the text has at least open + 2 characters,
  // so the length computed below can't wrap around.
  if (text.back() != ']') return std::nullopt;
  const auto bounds = Split(text.substr(open + 1, text.size() - open - 2), ',');
  if (bounds.size() > 2) return std::nullopt;
  // For a single index front() and back() are the same part, so low equals high; "table[1, 9]"
  // gives 1 and 9.
  const auto low = Index(bounds.front());
  const auto high = Index(bounds.back());
  if (!low || !high || *low > *high) return std::nullopt;
  s.indexed = true;
  s.range = bounds.size() == 2;
  s.low = *low;
  s.high = *high;
  return s;
}

// A layout segment: "overridevals[8]" is an array of 8, "dpr_3g" no array (length 0).
struct LayoutSegment {
  std::string_view name;
  size_t length = 0;
};

std::vector<LayoutSegment> ParseLayoutPath(std::string_view path) {
  std::vector<LayoutSegment> segments;
  for (std::string_view part : Split(path, '.')) {
    const size_t open = part.find('[');
    LayoutSegment s{part.substr(0, open), 0};
    if (open != std::string_view::npos) s.length = Index(part.substr(open + 1, part.size() - open - 2)).value_or(0);
    segments.push_back(s);
  }
  return segments;
}

// `name` is the full path with its indexes, as used for the keys of both copies. `factory` has one
// entry per word, so its size is also the word count a saved value must have.
struct Element {
  std::string name;
  std::vector<std::string> factory;
};

// The elements a path addresses, in order, with their factory words.
struct Address {
  size_t width = 1;
  // Set for "[3,3]" too: the way the path is written decides on the braces of the answer, not the
  // number of elements.
  bool range = false;
  std::vector<Element> elements;
};

// The layout may give factory words in three sizes: one word for everything, one element's words
// shared by all elements, or the words of the whole array. In the last case `flat` picks the
// slice: with width 2 and 8 elements there are 16 words, and flat 3 takes words 6 and 7. Any other
// size reads as zeros.
std::vector<std::string> FactoryWords(const NvmFieldLayout& field, size_t flat, size_t elementCount) {
  const size_t w = field.width;
  const auto& f = field.factory;
  if (f.size() == 1) return std::vector<std::string>(w, f.front());
  if (f.size() == w) return f;
  if (f.size() == elementCount * w) return {f.begin() + static_cast<std::ptrdiff_t>(flat * w), f.begin() + static_cast<std::ptrdiff_t>((flat + 1) * w)};
  return std::vector<std::string>(w, "0");
}

// `path` in lower case: "<item>.<segment>...". Nothing when the model has no such item; an
// address without elements when the item is known but the path does not fit it.
std::optional<Address> Resolve(const ModuleConfig& config, std::string_view path) {
  const size_t dot = path.find('.');
  const std::string_view item = path.substr(0, dot);
  const auto layout = NvmLayoutOf(config);
  if (std::none_of(layout.begin(), layout.end(), [&](const NvmFieldLayout& f) { return f.item == item; })) {
    return std::nullopt;
  }
  Address address;
  if (dot == std::string_view::npos) return address;
  std::vector<Segment> segments;
  for (std::string_view part : Split(path.substr(dot + 1), '.')) {
    const auto s = ParseSegment(part);
    // The address still has no elements here, which InterpretNvm answers with ERROR; returning
    // nothing would instead pass the line on as an unknown item.
    if (!s) return address;
    segments.push_back(*s);
  }
  if (std::count_if(segments.begin(), segments.end(), [](const Segment& s) { return s.range; }) > 1) return address;

  for (const NvmFieldLayout& field : layout) {
    if (field.item != item) continue;
    const auto shape = ParseLayoutPath(field.path);
    if (shape.size() != segments.size()) continue;
    bool fits = true;
    size_t elementCount = 1;
    for (size_t i = 0; i < shape.size() && fits; ++i) {
      // A segment fits when the name agrees, an index is given exactly where the layout has an
      // array, and the upper end lies inside it. Testing `high` covers `low`, as ParseSegment
      // refuses a reversed range.
      fits = shape[i].name == segments[i].name && (shape[i].length > 0) == segments[i].indexed &&
             (!segments[i].indexed || segments[i].high < shape[i].length);
      if (shape[i].length > 0) elementCount *= shape[i].length;
    }
    if (!fits) continue;
    address.width = field.width;
    address.range = std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.range; });
    // Walk the addressed positions: only a ranged segment takes more than one.
    std::vector<size_t> at(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) at[i] = segments[i].low;
    while (true) {
      std::string name(item);
      size_t flat = 0;
      for (size_t i = 0; i < segments.size(); ++i) {
        name += "." + std::string(segments[i].name);
        if (!segments[i].indexed) continue;
        name += "[" + std::to_string(at[i]) + "]";
        // Row-major position over the arrays of the path: indexes 2 and 3 in arrays of 8 and 4
        // give 2 * 4 + 3 = 11.
        flat = flat * shape[i].length + at[i];
      }
      address.elements.push_back({name, FactoryWords(field, flat, elementCount)});
      // Goes back over the positions that have reached their upper end; arriving at 0 means the
      // walk is done. Positions passed over are not set back to `low`, which is right because at
      // most one segment is a range and the others have low equal to high. Allowing a second range
      // would need that reset.
      size_t i = segments.size();
      while (i > 0 && at[i - 1] == segments[i - 1].high) --i;
      if (i == 0) break;
      ++at[i - 1];
    }
    return address;
  }
  return address;
}

// The unstored values are gone once the module has restarted since they were written.
void ForgetUnstoredAfterRestart(ModemState& state) {
  NvmFieldStore& store = state.nvmFields;
  // The mark is the restart time that was current when the working copy was last used for a write
  // or store. A different time means a restart in between, so this must run before new values are
  // added, or old ones would come back to life with them.
  if (store.unstoredMark == state.restartUntilMs) return;
  store.unstored.clear();
  store.unstoredMark = state.restartUntilMs;
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : ",") + w;
  return text;
}

// A saved value whose word count differs from the layout's is passed over in favour of the next
// source, so the answer has as many words as the element is wide.
std::string Words(const ModemState& state, const Element& element, bool stored) {
  const NvmFieldStore& store = state.nvmFields;
  auto fits = [&](const std::map<std::string, std::string>& copy) -> const std::string* {
    const auto it = copy.find(element.name);
    return it != copy.end() && WordCount(it->second) == element.factory.size() ? &it->second : nullptr;
  };
  // The state is const here and the outdated working copy can't be cleared, so the mark is
  // compared instead.
  if (!stored && store.unstoredMark == state.restartUntilMs) {
    if (const std::string* w = fits(store.unstored)) return *w;
  }
  if (const std::string* w = fits(store.stored)) return *w;
  return Join(element.factory);
}

// The words of a value for `count` words: "v" or "{v1, v2, ...}"; nothing when it does not fit.
std::optional<std::vector<std::string>> ValueWords(std::string_view value, size_t count) {
  value = Trim(value);
  if (!value.empty() && value.front() == '{') {
    // A lone "{" fails here as well, since its last character is not "}"; past this test there are
    // two characters to strip.
    if (value.back() != '}') return std::nullopt;
    value = value.substr(1, value.size() - 2);
  } else if (value.find(',') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> words;
  for (std::string_view part : Split(value, ',')) {
    const auto w = Word(part);
    if (!w) return std::nullopt;
    words.push_back(*w);
  }
  if (words.size() != count) return std::nullopt;
  return words;
}

bool Write(ModemState& state, const Address& address, std::string_view value) {
  // The whole value is parsed and counted before the working copy is touched, so a bad word late
  // in a list changes nothing.
  const auto words = ValueWords(value, address.elements.size() * address.width);
  if (address.elements.empty() || !words) return false;
  ForgetUnstoredAfterRestart(state);
  for (size_t e = 0; e < address.elements.size(); ++e) {
    // The words lie element after element: with width 6, element 1 takes words 6 to 11.
    const auto first = words->begin() + static_cast<std::ptrdiff_t>(e * address.width);
    state.nvmFields.unstored[address.elements[e].name] = Join({first, first + static_cast<std::ptrdiff_t>(address.width)});
  }
  return true;
}

std::string ReadAnswer(const ModemState& state, const Address& address) {
  std::string words;
  for (const Element& e : address.elements) words += (words.empty() ? "" : ",") + Words(state, e, false);
  return address.range || address.width > 1 ? "{" + words + "}" : words;
}

AtOutcome Store(ModemState& state, std::string_view item) {
  ForgetUnstoredAfterRestart(state);
  NvmFieldStore& store = state.nvmFields;
  // The dot ends the item name, so storing one item leaves alone another whose name merely begins
  // the same way.
  const std::string prefix = std::string(item) + ".";
  bool changed = false;
  for (auto it = store.unstored.begin(); it != store.unstored.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      store.stored[it->first] = it->second;
      it = store.unstored.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  // Storing an item with nothing written still answers OK, but reports no change.
  return {std::string(kAtOk), changed};
}

std::optional<Element> SingleElement(const ModuleConfig& config, std::string_view element) {
  const auto address = Resolve(config, ToLowerAscii(Trim(element)));
  if (!address || address->range || address->elements.size() != 1) return std::nullopt;
  return address->elements.front();
}

}  // namespace

std::optional<AtOutcome> InterpretNvm(const ModuleConfig& config, ModemState& state, std::string_view line) {
  if (line.size() <= kPrefix.size() || ToLowerAscii(line.substr(0, kPrefix.size())) != kPrefix) return std::nullopt;
  const std::string cmd = ToLowerAscii(Trim(line.substr(kPrefix.size())));
  const AtOutcome error{std::string(kAtError)};

  for (std::string_view store : {"store_nvm(", "store_nvm_sync("}) {
    // The opening parenthesis is part of the compared text, so "store_nvm(" does not match a
    // "store_nvm_sync(" line.
    if (cmd.compare(0, store.size(), store) != 0) continue;
    if (cmd.back() != ')') return std::nullopt;
    const std::string_view item = Trim(std::string_view(cmd).substr(store.size(), cmd.size() - store.size() - 1));
    const auto layout = NvmLayoutOf(config);
    if (std::none_of(layout.begin(), layout.end(), [&](const NvmFieldLayout& f) { return f.item == item; })) {
      return std::nullopt;
    }
    return Store(state, item);
  }

  const size_t eq = cmd.find('=');
  // A "?" makes a query only when there is no "="; in "...=5?" it belongs to the value, which is
  // then refused as a malformed word.
  const bool query = eq == std::string::npos && !cmd.empty() && cmd.back() == '?';
  const std::string_view path = Trim(std::string_view(cmd).substr(0, query ? cmd.size() - 1 : eq));
  const auto address = Resolve(config, path);
  if (!address) return std::nullopt;
  if (address->elements.empty()) return error;
  if (query) return AtOutcome{Info(ReadAnswer(state, *address))};
  if (eq == std::string::npos) return error;
  if (!Write(state, *address, std::string_view(cmd).substr(eq + 1))) return error;
  return AtOutcome{std::string(kAtOk), true};
}

std::optional<std::string> NvmElementWords(const ModuleConfig& config, const ModemState& state,
                                           std::string_view element) {
  const auto e = SingleElement(config, element);
  if (!e) return std::nullopt;
  return Words(state, *e, false);
}

std::optional<std::string> StoredNvmElementWords(const ModuleConfig& config, const ModemState& state,
                                                 std::string_view element) {
  const auto e = SingleElement(config, element);
  if (!e) return std::nullopt;
  // Skips the working copy, which a restart would discard.
  return Words(state, *e, true);
}

bool WriteNvmElement(const ModuleConfig& config, ModemState& state, std::string_view element, std::string_view value) {
  // Applies the same conditions as SingleElement but keeps the whole address, because Write needs
  // its width to cut up the value.
  const auto address = Resolve(config, ToLowerAscii(Trim(element)));
  if (!address || address->range || address->elements.size() != 1) return false;
  return Write(state, *address, value);
}

}  // namespace testbed::modem
