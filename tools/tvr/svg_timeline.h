// An SVG line chart of messages per second over a game's time.
#ifndef TAVLIN_TOOLS_TVR_SVG_TIMELINE_H_
#define TAVLIN_TOOLS_TVR_SVG_TIMELINE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tavlin {
namespace tvr {

struct Series {
  std::string name;
  std::vector<uint32_t> stamps;  // ms since the time base
};

// One <path> per series (and no other path), axes with ticks and labels,
// a title and a legend. Time is cut into about 60 equal buckets; each
// point is a bucket's count scaled to messages per second.
std::string RenderTimeline(const std::string& title, const std::vector<Series>& series);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_SVG_TIMELINE_H_
