// What the event storms share: the laptop's states that a storm flips at random, each with the
// testbed commands that set and clear it, and the storm's settings from the environment.
#pragma once

#include <cstdlib>
#include <string>

namespace {

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// The laptop as a storm has left it: what the decision rule reads and what the storm may still undo.
struct StormLaptopState {
  bool near = false;
  bool coolvaneStable = false;
  bool displayOn = true;
  bool asleep = false;
  bool adapterAway = false;
  bool radioOff = false;
  unsigned faultBudget = 0;  // failures the rules added since the last clear may still cause
};

// The number of states FlipLaptopState flips (the first kinds of a storm's events).
constexpr int kStormFlips = 6;

// Flips state `which` (0 to kStormFlips - 1: proximity, Coolvane, display, sleep, adapter, radio)
// and returns the testbed command that makes the laptop so; a resume is counted in `resumes`.
inline std::string FlipLaptopState(StormLaptopState& l, int which, unsigned& resumes) {
  struct Flip {
    bool StormLaptopState::*state;
    const char* set;
    const char* cleared;
  };
  static const Flip kFlips[kStormFlips] = {{&StormLaptopState::near, "psensor near", "psensor gone"},
                                           {&StormLaptopState::coolvaneStable, "coolvane stable", "coolvane unstable"},
                                           {&StormLaptopState::displayOn, "display on", "display off"},
                                           {&StormLaptopState::asleep, "suspend", "resume"},
                                           {&StormLaptopState::adapterAway, "adapter remove", "adapter arrive"},
                                           {&StormLaptopState::radioOff, "radio off", "radio on"}};
  const Flip& flip = kFlips[which];
  l.*flip.state = !(l.*flip.state);
  if (flip.state == &StormLaptopState::asleep && !l.asleep) ++resumes;
  return l.*flip.state ? flip.set : flip.cleared;
}

// Makes the laptop whole again at the end of a burst: awake, the adapter present, the radio on.
// `testbed` runs one testbed command; a resume is counted in `resumes`.
template <typename Testbed>
void MakeLaptopWhole(StormLaptopState& l, unsigned& resumes, Testbed testbed) {
  if (l.asleep) {
    testbed("resume");
    l.asleep = false;
    ++resumes;
  }
  if (l.adapterAway) testbed("adapter arrive");
  if (l.radioOff) testbed("radio on");
  l.adapterAway = l.radioOff = false;
}

}  // namespace
