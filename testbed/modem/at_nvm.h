// The "at@nvm:" commands on the NVM items of nvm_layout.h, kept in ModemState::nvmFields
// (nvm_store.h):
//   at@nvm:<item>.<path>=<value>    write          at@nvm:<item>.<path>?   read
//   at@nvm:store_nvm(<item>)        at@nvm:store_nvm_sync(<item>)   keep the item's written values
// The path names one element ("cal_ta_sar.dpr_table[0].dpr_3g.numoverrideelts") or, with one
// range "[a,b]" (also "[a, b]"), the elements a to b of one array ("...table[1,9].field"). A value
// is one word or a list "{w1,w2,...}" (blanks after the commas allowed) holding every word of the
// addressed elements in order: one element of six words takes "{6,0,230,230,230,230}". Words are
// decimal numbers (a leading "-" allowed) that fit 32 bits; they are kept as numbers, so "0230"
// reads back as "230". A read answers the words on a line of their own, without blanks: a single
// word bare ("\r\n5\r\n\r\nOK\r\n"), an element of several words or a range between braces
// ("\r\n{6,0,230,230,230,230}\r\n\r\nOK\r\n"). A write or store answers OK. Unknown fields, an
// index past its array, a range on a path that has none or more than one, a count of words that
// does not match, or a malformed word answer ERROR and change nothing.
//
// Commands on items the model has no layout for are not answered here (the interpreter serves
// dyn_mbip and cal_mtpm itself and refuses the rest).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretNvm(const ModuleConfig& config, ModemState& state, std::string_view line);

// One element as the module reads it now, and as it reads it after a restart; nothing when the
// model has no such element. `element` is its path with one index per array, in any case.
std::optional<std::string> NvmElementWords(const ModuleConfig& config, const ModemState& state,
                                           std::string_view element);
std::optional<std::string> StoredNvmElementWords(const ModuleConfig& config, const ModemState& state,
                                                 std::string_view element);
// Writes one element (a value as the write command takes it) into the working copy; false, and
// nothing changed, when the element or the value does not fit the layout. For command families
// that keep their setting in an NVM item (the USB mode in fix_usb).
bool WriteNvmElement(const ModuleConfig& config, ModemState& state, std::string_view element, std::string_view value);

}  // namespace testbed::modem
