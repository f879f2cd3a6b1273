/*
 * Builds the band line of a query from a fixed table for each model. A model without a table gets
 * no outcome at all, whatever the form of the command, while a model with one answers the other
 * forms with an error.
 */
#include "modem/at_xact.h"

#include <string>
#include <vector>

#include "modem/at_command_form.h"

namespace testbed::modem {

namespace {

struct BandSet {
  std::vector<int> wcdma;
  std::vector<int> lte;
};

std::optional<BandSet> BandsOf(ModelKind model) {
  switch (model) {
    case ModelKind::K414:
      return BandSet{{1, 2, 4, 5, 8},
                     {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 17, 18, 19, 20, 21, 26, 28, 29, 30, 38, 39, 40, 41, 66}};
    case ModelKind::K416:
      return BandSet{{1, 2, 4, 5, 8}, {1,  2,  3,  4,  5,  7,  8,  12, 13, 14, 17, 18, 19, 20,
                                       21, 25, 26, 28, 29, 30, 32, 38, 39, 40, 41, 42, 46, 66}};
    case ModelKind::K412:
      return BandSet{{1, 5, 8}, {1, 3, 5, 7, 8, 20, 28}};
    case ModelKind::P270:
      return std::nullopt;
  }
  // Reached only when `model` holds a value that none of the cases names.
  return std::nullopt;
}

}  // namespace

std::optional<AtOutcome> InterpretXact(const ModuleConfig& config, ModemState& /*state*/, std::string_view line) {
  const auto command = ParseExtended(line);
  if (!command || command->name != "+XACT") return std::nullopt;
  const auto bands = BandsOf(config.model);
  if (!bands) return std::nullopt;
  if (command->form != AtForm::Query) return AtError();
  std::string text = "+XACT: 6,2,1";
  for (int band : bands->wcdma) text += "," + std::to_string(band);
  // The shift keeps the two kinds apart in one list: WCDMA band 5 prints as 5, LTE band 5 as 105.
  for (int band : bands->lte) text += "," + std::to_string(100 + band);
  return AtInfo(text);
}

}  // namespace testbed::modem
