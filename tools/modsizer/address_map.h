// Address maps between the address spaces of one module: image addresses,
// image offsets, file offsets, view positions, flash load and run addresses.
// Maps compose (chain) and invert; all arithmetic is unsigned 32-bit.
#pragma once

#include <cstdint>
#include <vector>

namespace modsizer {

class AddressMap {
public:
  virtual uint32_t Forward(uint32_t x) const = 0;
  virtual uint32_t Backward(uint32_t x) const = 0;
  virtual ~AddressMap() = default;
  virtual uint32_t Apply(uint32_t x) const { return Forward(x); }
};

class OffsetMap : public AddressMap {
public:
  explicit OffsetMap(uint32_t offset = 0) : offset_(offset) {}
  void SetOffset(uint32_t offset) { offset_ = offset; }
  uint32_t Forward(uint32_t x) const override { return x + offset_; }
  uint32_t Backward(uint32_t x) const override { return x - offset_; }

private:
  uint32_t offset_;
};

// Ranges (from, length, to); the range added last wins where ranges overlap.
// An address in no range passes unchanged.
class RangeMap : public AddressMap {
public:
  void AddRange(uint32_t from, uint32_t length, uint32_t to);
  void Clear() { ranges_.clear(); }
  uint32_t Forward(uint32_t x) const override;
  uint32_t Backward(uint32_t x) const override;

private:
  struct Range {
    uint32_t from, length, to;
  };
  std::vector<Range> ranges_;  // oldest first; searched from the back
};

// The reverse of another map (not owned).
class InverseMap : public AddressMap {
public:
  explicit InverseMap(const AddressMap* inner) : inner_(inner) {}
  uint32_t Forward(uint32_t x) const override { return inner_->Backward(x); }
  uint32_t Backward(uint32_t x) const override { return inner_->Forward(x); }

private:
  const AddressMap* inner_;
};

// Maps applied in the order appended (not owned); backward runs them in
// reverse.
class ChainMap : public AddressMap {
public:
  void Append(const AddressMap* map) { maps_.push_back(map); }
  uint32_t Forward(uint32_t x) const override;
  uint32_t Backward(uint32_t x) const override;

private:
  std::vector<const AddressMap*> maps_;
};

}  // namespace modsizer
