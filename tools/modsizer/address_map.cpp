/*
 * Translates addresses through ranges or chains of maps, in both directions; a chain undoes its
 * last map first.
 */
#include "address_map.h"

namespace modsizer {

void RangeMap::AddRange(uint32_t from, uint32_t length, uint32_t to) { ranges_.push_back({from, length, to}); }

uint32_t RangeMap::Forward(uint32_t x) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    // Testing from first keeps the subtraction from wrapping. With from 0x1000, length 0x200 and
    // to 0x8000, 0x1010 gives 0x8010, while 0x1200 is already outside.
    if (it->from <= x && x - it->from < it->length) return x - it->from + it->to;
  }
  return x;
}

uint32_t RangeMap::Backward(uint32_t x) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (it->to <= x && x - it->to < it->length) return x - it->to + it->from;
  }
  return x;
}

uint32_t ChainMap::Forward(uint32_t x) const {
  for (const AddressMap* m : maps_) x = m->Forward(x);
  return x;
}

uint32_t ChainMap::Backward(uint32_t x) const {
  for (auto it = maps_.rbegin(); it != maps_.rend(); ++it) x = (*it)->Backward(x);
  return x;
}

}  // namespace modsizer
