// The camera's five channels in their canonical order: the order of the instance's values, of
// the host channels the module makes and of the panel's controls. Each with its channel name,
// its panel label and what its value measures; one key of a channel's animation.
#pragma once

namespace velqua {

// The title of the panel that shows the channels' values.
constexpr const char* kPanelTitle = "Brisolt";

enum class Channel : int { kFilmSize, kHShift, kVShift, kHTilt, kVTilt };
constexpr int kChannelCount = 5;

// What a channel's value measures: a world distance, a fraction of the screen's width or
// height, an angle in radians.
enum class ChannelUnit { kDistance, kFraction, kAngle };

struct ChannelInfo {
  const char* name;   // the host channel's name
  const char* label;  // the panel control's label
  ChannelUnit unit;
};

constexpr ChannelInfo kChannels[kChannelCount] = {
    {"FilmSize", "Screen Height", ChannelUnit::kDistance},
    {"HShift", "Horizontal Shift", ChannelUnit::kFraction},
    {"VShift", "Vertical Shift", ChannelUnit::kFraction},
    {"HTilt", "Heading", ChannelUnit::kAngle},
    {"VTilt", "Pitch", ChannelUnit::kAngle},
};

// A channel's place in the canonical order, and its row.
constexpr int index(Channel channel) { return static_cast<int>(channel); }
constexpr const ChannelInfo& info(Channel channel) { return kChannels[index(channel)]; }

// One key of a channel: its value at a host time, in the channel's own unit.
struct Key {
  double time;
  double value;
};

}  // namespace velqua
