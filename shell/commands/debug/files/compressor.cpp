// LZ77 over a window of 8 KiB, whose matches are found in a suffix tree with hashed child chains, then Huffman codes
// per block. The steps follow each other exactly as the output's bytes need: the tree's lazily refreshed positions,
// the one-step lazy matching, where a block ends and how code lengths are limited all show in the result.
#include "shell/commands/debug/files/compressor.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/containers/vector.h"
#include "base/formats/compressed_image.h"
#include "base/memory/pool.h"

namespace lumvo::shell::commands::debug::files {
namespace {

using namespace compressed_form;

// A node of the dictionary: 1 to the window size less one are inner nodes, the window size plus a byte is the root of
// the strings that begin with it, and a text position from the window size up is the leaf of the string there.
using Node = uint16_t;
constexpr Node kNil = 0;

constexpr int kWindowSize = 1 << kWindowBits;
constexpr int kTextSize = 2 * kWindowSize + kLongestMatch;
constexpr int kRootBase = kWindowSize;
constexpr int kNodeTableSize = kWindowSize + 256;  // Inner nodes and roots.
constexpr int kLinkTableSize = 2 * kWindowSize;    // Inner nodes and leaves.
constexpr uint16_t kPercolate = 0x8000;            // A position that a later walk still has to refresh.
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kFlagGroup = 8;             // Symbols that share a flag byte.
constexpr size_t kGroupRoom = 3 * kFlagGroup;  // What a group of matches needs beside its flag byte.
constexpr size_t kBlockBufferSize = 16 * 1024;
constexpr size_t kSmallestBlockBuffer = 4 * 1024;
constexpr unsigned kMatchSymbolBias = kLiteralSymbols - kShortestMatch;

// Where the chain of a node's children for one byte starts, in the table of next links. A chain may hold children of
// other nodes, which the walk passes over, so the slots only need to differ for the bytes of one node; spreading the
// nodes over many slots keeps the chains short. Which slot a child is in never shows in the output.
constexpr int kHashBits = 15;
constexpr int Hash(int node, uint8_t byte) {
  constexpr uint32_t kSpread = 0x9E3779B1;  // Golden-ratio multiplication, which scatters neighbouring nodes.
  const uint32_t base = (static_cast<uint32_t>(node) * kSpread) >> (32 - kHashBits);
  return kLinkTableSize + static_cast<int>((base + byte) & ((1u << kHashBits) - 1));
}
constexpr int kNextTableSize = kLinkTableSize + (1 << kHashBits);
static_assert(kNextTableSize <= UINT16_MAX, "slots are held in the links");

constexpr unsigned BitLength(unsigned value) { return static_cast<unsigned>(std::bit_width(value)); }

// Large, so it lives in pool memory, and zeroed there.
struct Dictionary {
  std::array<uint8_t, kTextSize> text;
  std::array<uint8_t, kNodeTableSize> level;
  std::array<uint8_t, kNodeTableSize> child_count;
  std::array<uint16_t, kNodeTableSize> position;
  std::array<Node, kLinkTableSize> parent;
  std::array<Node, kLinkTableSize> previous;
  std::array<Node, kNextTableSize> next;
};

struct CodeTables {
  std::array<uint16_t, 2 * kCharLenSymbols - 1> char_len_frequency;
  std::array<uint16_t, 2 * kPositionSymbols - 1> position_frequency;
  std::array<uint16_t, 2 * kExtraSymbols - 1> extra_frequency;
  std::array<uint8_t, kCharLenSymbols> char_len_lengths;
  std::array<uint16_t, kCharLenSymbols> char_len_codes;
  // Holds the Extra code of a block, and then its Position code.
  std::array<uint8_t, kExtraSymbols> shared_lengths;
  std::array<uint16_t, kExtraSymbols> shared_codes;

  // Tree building.
  std::array<uint16_t, 2 * kCharLenSymbols - 1> left;
  std::array<uint16_t, 2 * kCharLenSymbols - 1> right;
  std::array<uint16_t, kCharLenSymbols + 1> heap;
  std::array<uint16_t, kCharLenSymbols> leaf_order;
  std::array<uint16_t, 4 * kCharLenSymbols> walk;  // A node and its depth for each that waits.
  std::array<uint16_t, kLongestCode + 2> length_count;
};

class UefiCompressor {
 public:
  UefiCompressor(Bytes source, MutableBytes destination, Dictionary& dictionary, CodeTables& tables, MutableBytes block)
      : input_(source), output_(destination), d_(dictionary), c_(tables), block_(block) {}

  void Run();
  uint32_t StreamBytes() const { return stream_bytes_; }
  uint32_t UncompressedSize() const { return uncompressed_size_; }

 private:
  size_t ReadInputBlock(int at, size_t count);
  Node FindChildNode(Node parent, uint8_t byte);
  void LinkChildNode(Node parent, uint8_t byte, Node child);
  void TakePlace(Node old, Node fresh);
  void SplitNode(Node old);
  void InsertDictionaryNode();
  void DeleteDictionaryNode();
  void AdvanceAndMatch();
  void RecordSymbol(unsigned symbol, unsigned position_value);
  void EmitBlock();
  void CountExtraFrequencies();
  void EmitCharLenLengths();
  void EmitCodeLengthTable(unsigned count, unsigned count_bits, int special);
  void EmitPosition(unsigned value);
  uint16_t BuildHuffmanCode(unsigned count, std::span<uint16_t> frequency, std::span<uint8_t> lengths,
                            std::span<uint16_t> codes);
  void SinkHeapEntry(size_t index);
  void CountCodeLengths(uint16_t root, unsigned count);
  void EmitBits(unsigned count, uint32_t value);
  void StoreByte(uint8_t byte);

  Bytes input_;
  size_t input_position_ = 0;
  MutableBytes output_;
  size_t output_position_ = 0;
  Dictionary& d_;
  CodeTables& c_;

  int pos_ = kWindowSize;
  int match_length_ = 0;
  int match_position_ = 0;
  int remainder_ = 0;
  Node avail_ = 1;

  MutableBytes block_;
  size_t write_position_ = 0;
  size_t flag_position_ = 0;
  uint8_t flag_mask_ = 0;

  std::span<uint16_t> heap_frequency_;
  size_t heap_size_ = 0;
  size_t leaf_count_ = 0;

  uint8_t accumulator_ = 0;
  unsigned free_bits_ = kBitsPerByte;
  uint32_t stream_bytes_ = 0;
  uint32_t uncompressed_size_ = 0;
};

void UefiCompressor::Run() {
  // The dictionary starts with empty roots, and every inner node on the free list.
  for (int root = kRootBase; root < kRootBase + 256; ++root) {
    d_.level[root] = 1;
    d_.position[root] = kNil;
  }
  for (int leaf = kWindowSize; leaf < 2 * kWindowSize; ++leaf) d_.parent[leaf] = kNil;
  for (Node node = 1; node < kWindowSize - 1; ++node) d_.next[node] = node + 1;
  d_.next[kWindowSize - 1] = kNil;
  avail_ = 1;
  for (int head = 2 * kWindowSize; head < kNextTableSize; ++head) d_.next[head] = kNil;

  remainder_ = static_cast<int>(ReadInputBlock(kWindowSize, kWindowSize + kLongestMatch));
  match_length_ = 0;
  pos_ = kWindowSize;
  InsertDictionaryNode();
  match_length_ = std::min(match_length_, remainder_);
  while (remainder_ > 0) {
    int last_length = match_length_;
    const int last_position = match_position_;
    AdvanceAndMatch();
    match_length_ = std::min(match_length_, remainder_);
    if (match_length_ > last_length || last_length < static_cast<int>(kShortestMatch)) {
      RecordSymbol(d_.text[pos_ - 1], 0);
    } else {
      RecordSymbol(last_length + kMatchSymbolBias, (pos_ - last_position - 2) & (kWindowSize - 1));
      while (--last_length > 0) AdvanceAndMatch();
      match_length_ = std::min(match_length_, remainder_);
    }
  }
  EmitBlock();
  EmitBits(kBitsPerByte - 1, 0);
}

size_t UefiCompressor::ReadInputBlock(int at, size_t count) {
  const size_t taken = std::min(count, input_.size() - input_position_);
  MemoryMove(std::span(d_.text).subspan(at), input_.subspan(input_position_, taken));
  input_position_ += taken;
  uncompressed_size_ += static_cast<uint32_t>(taken);
  return taken;
}

// The chain may hold children of other nodes too; parent[nil] stops the walk.
Node UefiCompressor::FindChildNode(Node parent, uint8_t byte) {
  Node child = d_.next[Hash(parent, byte)];
  d_.parent[kNil] = parent;
  while (d_.parent[child] != parent) child = d_.next[child];
  return child;
}

void UefiCompressor::LinkChildNode(Node parent, uint8_t byte, Node child) {
  const int head = Hash(parent, byte);
  const Node old = d_.next[head];
  d_.next[head] = child;
  d_.next[child] = old;
  d_.previous[old] = child;
  d_.previous[child] = static_cast<Node>(head);
  d_.parent[child] = parent;
  ++d_.child_count[parent];
}

// The fresh node takes the old one's place in its sibling chain and under its parent.
void UefiCompressor::TakePlace(Node old, Node fresh) {
  Node link = d_.previous[old];
  d_.previous[fresh] = link;
  d_.next[link] = fresh;
  link = d_.next[old];
  d_.next[fresh] = link;
  d_.previous[link] = fresh;
  d_.parent[fresh] = d_.parent[old];
}

// An inner node takes the old node's place, with the old node and the leaf of pos below it.
void UefiCompressor::SplitNode(Node old) {
  const Node fresh = avail_;
  avail_ = d_.next[fresh];
  d_.child_count[fresh] = 0;
  TakePlace(old, fresh);
  d_.level[fresh] = static_cast<uint8_t>(match_length_);
  d_.position[fresh] = static_cast<uint16_t>(pos_);
  LinkChildNode(fresh, d_.text[match_position_ + match_length_], old);
  LinkChildNode(fresh, d_.text[pos_ + match_length_], static_cast<Node>(pos_));
}

// Finds the longest match for the string at pos, and enters pos as a leaf.
void UefiCompressor::InsertDictionaryNode() {
  Node q;
  Node r;
  if (match_length_ >= static_cast<int>(kShortestMatch) + 1) {
    // The string continues the previous position's match, so the walk starts from that match's leaf.
    --match_length_;
    r = static_cast<Node>((match_position_ + 1) | kWindowSize);
    while (d_.parent[r] == kNil) r = d_.next[r];
    q = d_.parent[r];
    while (d_.level[q] >= match_length_) {
      r = q;
      q = d_.parent[q];
    }
    Node t = q;
    while ((d_.position[t] & kPercolate) != 0) {
      d_.position[t] = static_cast<uint16_t>(pos_);
      t = d_.parent[t];
    }
    if (t < kWindowSize) d_.position[t] = static_cast<uint16_t>(pos_ | kPercolate);
  } else {
    q = static_cast<Node>(d_.text[pos_] + kRootBase);
    const uint8_t byte = d_.text[pos_ + 1];
    r = FindChildNode(q, byte);
    if (r == kNil) {
      LinkChildNode(q, byte, static_cast<Node>(pos_));
      match_length_ = 1;
      return;
    }
    match_length_ = 2;
  }
  for (;;) {
    int limit;
    if (r >= kWindowSize) {
      limit = kLongestMatch;
      match_position_ = r;
    } else {
      limit = d_.level[r];
      match_position_ = d_.position[r] & ~kPercolate;
    }
    // Positions stored before the last slide are a window higher.
    if (match_position_ >= pos_) match_position_ -= kWindowSize;
    for (; match_length_ < limit; ++match_length_) {
      if (d_.text[pos_ + match_length_] != d_.text[match_position_ + match_length_]) {
        SplitNode(r);
        return;
      }
    }
    if (match_length_ >= static_cast<int>(kLongestMatch)) break;
    d_.position[r] = static_cast<uint16_t>(pos_);
    q = r;
    const uint8_t byte = d_.text[pos_ + match_length_];
    r = FindChildNode(q, byte);
    if (r == kNil) {
      LinkChildNode(q, byte, static_cast<Node>(pos_));
      return;
    }
    ++match_length_;
  }
  // The leaf of pos replaces the old leaf r, which keeps a link forward to it.
  const Node leaf = static_cast<Node>(pos_);
  TakePlace(r, leaf);
  d_.parent[r] = kNil;
  d_.next[r] = leaf;
}

// Removes the leaf of the string that leaves the window, and an inner node that is left with one child.
void UefiCompressor::DeleteDictionaryNode() {
  const Node leaf = static_cast<Node>(pos_);
  if (d_.parent[leaf] == kNil) return;
  Node r = d_.previous[leaf];
  Node s = d_.next[leaf];
  d_.next[r] = s;
  d_.previous[s] = r;
  r = d_.parent[leaf];
  d_.parent[leaf] = kNil;
  if (r >= kWindowSize) return;
  --d_.child_count[r];
  if (d_.child_count[r] > 1) return;

  int t = d_.position[r] & ~kPercolate;
  if (t >= pos_) t -= kWindowSize;
  int latest = t;
  Node q = d_.parent[r];
  int u = d_.position[q];
  while ((u & kPercolate) != 0) {
    u &= ~kPercolate;
    if (u >= pos_) u -= kWindowSize;
    latest = std::max(latest, u);
    d_.position[q] = static_cast<uint16_t>(latest | kWindowSize);
    q = d_.parent[q];
    u = d_.position[q];
  }
  if (q < kWindowSize) {
    if (u >= pos_) u -= kWindowSize;
    latest = std::max(latest, u);
    d_.position[q] = static_cast<uint16_t>(latest | kWindowSize | kPercolate);
  }

  s = FindChildNode(r, d_.text[t + d_.level[r]]);
  const Node link = d_.previous[s];
  const Node after = d_.next[s];
  d_.next[link] = after;
  d_.previous[after] = link;
  TakePlace(r, s);
  d_.parent[r] = kNil;
  d_.next[r] = avail_;
  avail_ = r;
}

// Moves pos on by one; at the end of the text the window slides back, and stored positions are read relative to pos.
void UefiCompressor::AdvanceAndMatch() {
  --remainder_;
  if (++pos_ == 2 * kWindowSize) {
    MemoryMove(d_.text, std::span(d_.text).subspan(kWindowSize));
    remainder_ += static_cast<int>(ReadInputBlock(kWindowSize + kLongestMatch, kWindowSize));
    pos_ = kWindowSize;
  }
  DeleteDictionaryNode();
  InsertDictionaryNode();
}

// A flag byte leads each group of 8 symbols; its bits, from the top, mark the matches.
void UefiCompressor::RecordSymbol(unsigned symbol, unsigned position_value) {
  flag_mask_ >>= 1;
  if (flag_mask_ == 0) {
    flag_mask_ = 1u << (kBitsPerByte - 1);
    if (write_position_ >= block_.size() - kGroupRoom) {
      EmitBlock();
      write_position_ = 0;
    }
    flag_position_ = write_position_++;
    block_[flag_position_] = 0;
  }
  block_[write_position_++] = static_cast<uint8_t>(symbol);
  ++c_.char_len_frequency[symbol];
  if (symbol < kLiteralSymbols) return;
  block_[flag_position_] |= flag_mask_;
  block_[write_position_++] = static_cast<uint8_t>(position_value >> kBitsPerByte);
  block_[write_position_++] = static_cast<uint8_t>(position_value);
  ++c_.position_frequency[BitLength(position_value)];
}

void UefiCompressor::EmitBlock() {
  uint16_t root = BuildHuffmanCode(kCharLenSymbols, c_.char_len_frequency, c_.char_len_lengths, c_.char_len_codes);
  const unsigned symbols = c_.char_len_frequency[root];
  EmitBits(kBlockSizeBits, symbols);
  if (root >= kCharLenSymbols) {
    CountExtraFrequencies();
    root = BuildHuffmanCode(kExtraSymbols, c_.extra_frequency, c_.shared_lengths, c_.shared_codes);
    if (root >= kExtraSymbols) {
      EmitCodeLengthTable(kExtraSymbols, kExtraCountBits, kExtraSkipAfter);
    } else {
      EmitBits(kExtraCountBits, 0);
      EmitBits(kExtraCountBits, root);
    }
    EmitCharLenLengths();
  } else {
    EmitBits(kExtraCountBits, 0);
    EmitBits(kExtraCountBits, 0);
    EmitBits(kCharLenCountBits, 0);
    EmitBits(kCharLenCountBits, root);
  }
  root = BuildHuffmanCode(kPositionSymbols, c_.position_frequency, c_.shared_lengths, c_.shared_codes);
  if (root >= kPositionSymbols) {
    EmitCodeLengthTable(kPositionSymbols, kPositionCountBits, -1);
  } else {
    EmitBits(kPositionCountBits, 0);
    EmitBits(kPositionCountBits, root);
  }

  size_t at = 0;
  unsigned flags = 0;
  for (unsigned index = 0; index < symbols; ++index) {
    if (index % kFlagGroup == 0) {
      flags = block_[at++];
    } else {
      flags <<= 1;
    }
    if ((flags & (1u << (kBitsPerByte - 1))) != 0) {
      const unsigned symbol = block_[at++] + kLiteralSymbols;
      EmitBits(c_.char_len_lengths[symbol], c_.char_len_codes[symbol]);
      unsigned value = block_[at++] << kBitsPerByte;
      value += block_[at++];
      EmitPosition(value);
    } else {
      const unsigned symbol = block_[at++];
      EmitBits(c_.char_len_lengths[symbol], c_.char_len_codes[symbol]);
    }
  }
  std::fill_n(c_.char_len_frequency.begin(), kCharLenSymbols, 0);
  std::fill_n(c_.position_frequency.begin(), kPositionSymbols, 0);
}

// How often each Extra symbol will be written for the Char&Len lengths, trailing zeros dropped.
void UefiCompressor::CountExtraFrequencies() {
  std::ranges::fill(c_.extra_frequency, 0);
  unsigned count = kCharLenSymbols;
  while (count > 0 && c_.char_len_lengths[count - 1] == 0) --count;
  for (unsigned index = 0; index < count;) {
    const unsigned length = c_.char_len_lengths[index++];
    if (length != 0) {
      ++c_.extra_frequency[length + kLengthOffset];
      continue;
    }
    unsigned run = 1;
    for (; index < count && c_.char_len_lengths[index] == 0; ++index) ++run;
    if (run <= 2) {
      c_.extra_frequency[0] += static_cast<uint16_t>(run);
    } else if (run < kLongRunBase - 1) {
      ++c_.extra_frequency[1];
    } else if (run == kLongRunBase - 1) {
      ++c_.extra_frequency[0];
      ++c_.extra_frequency[1];
    } else {
      ++c_.extra_frequency[2];
    }
  }
}

void UefiCompressor::EmitCharLenLengths() {
  unsigned count = kCharLenSymbols;
  while (count > 0 && c_.char_len_lengths[count - 1] == 0) --count;
  EmitBits(kCharLenCountBits, count);
  const auto emit_extra = [&](unsigned symbol) { EmitBits(c_.shared_lengths[symbol], c_.shared_codes[symbol]); };
  for (unsigned index = 0; index < count;) {
    const unsigned length = c_.char_len_lengths[index++];
    if (length != 0) {
      emit_extra(length + kLengthOffset);
      continue;
    }
    unsigned run = 1;
    for (; index < count && c_.char_len_lengths[index] == 0; ++index) ++run;
    if (run <= 2) {
      for (unsigned zero = 0; zero < run; ++zero) emit_extra(0);
    } else if (run < kLongRunBase - 1) {
      emit_extra(1);
      EmitBits(kShortRunBits, run - kShortRunBase);
    } else if (run == kLongRunBase - 1) {
      // 19 zeros are one and a run of 18.
      emit_extra(0);
      emit_extra(1);
      EmitBits(kShortRunBits, (1u << kShortRunBits) - 1);
    } else {
      emit_extra(2);
      EmitBits(kLongRunBits, run - kLongRunBase);
    }
  }
}

// The lengths of the shared table, trailing zeros dropped.
void UefiCompressor::EmitCodeLengthTable(unsigned count, unsigned count_bits, int special) {
  while (count > 0 && c_.shared_lengths[count - 1] == 0) --count;
  EmitBits(count_bits, count);
  for (unsigned index = 0; index < count;) {
    const unsigned length = c_.shared_lengths[index++];
    if (length < kLongLength) {
      EmitBits(kShortLengthBits, length);
    } else {
      EmitBits(length - kShortLengthBits, (1u << (length - kShortLengthBits)) - 2);
    }
    if (static_cast<int>(index) == special) {
      constexpr unsigned kSkipEnd = kExtraSkipAfter + (1u << kExtraSkipBits) - 1;
      while (index < kSkipEnd && c_.shared_lengths[index] == 0) ++index;
      EmitBits(kExtraSkipBits, (index - kExtraSkipAfter) & ((1u << kExtraSkipBits) - 1));
    }
  }
}

void UefiCompressor::EmitPosition(unsigned value) {
  const unsigned bit_length = BitLength(value);
  EmitBits(c_.shared_lengths[bit_length], c_.shared_codes[bit_length]);
  if (bit_length > 1) EmitBits(bit_length - 1, value & (0xFFFFu >> (17 - bit_length)));
}

// Gives the root: a node numbered from the count up when two or more symbols occur, else the one symbol (or 0).
uint16_t UefiCompressor::BuildHuffmanCode(unsigned count, std::span<uint16_t> frequency, std::span<uint8_t> lengths,
                                          std::span<uint16_t> codes) {
  std::fill_n(lengths.begin(), count, 0);
  heap_frequency_ = frequency;
  heap_size_ = 0;
  c_.heap[1] = 0;
  for (uint16_t symbol = 0; symbol < count; ++symbol) {
    if (frequency[symbol] != 0) c_.heap[++heap_size_] = symbol;
  }
  if (heap_size_ < 2) {
    codes[c_.heap[1]] = 0;
    return c_.heap[1];
  }
  for (size_t index = heap_size_ / 2; index >= 1; --index) SinkHeapEntry(index);

  leaf_count_ = 0;
  auto node = static_cast<uint16_t>(count);
  uint16_t root = 0;
  do {
    const uint16_t first = c_.heap[1];
    if (first < count) c_.leaf_order[leaf_count_++] = first;
    c_.heap[1] = c_.heap[heap_size_--];
    SinkHeapEntry(1);
    const uint16_t second = c_.heap[1];
    if (second < count) c_.leaf_order[leaf_count_++] = second;
    root = node++;
    frequency[root] = static_cast<uint16_t>(frequency[first] + frequency[second]);
    c_.heap[1] = root;
    SinkHeapEntry(1);
    c_.left[root] = first;
    c_.right[root] = second;
  } while (heap_size_ > 1);

  CountCodeLengths(root, count);
  size_t leaf = 0;
  for (unsigned length = kLongestCode; length > 0; --length) {
    for (unsigned index = 0; index < c_.length_count[length]; ++index) {
      lengths[c_.leaf_order[leaf++]] = static_cast<uint8_t>(length);
    }
  }

  // Canonical codes: those of each length are consecutive, in symbol order.
  std::array<uint16_t, kLongestCode + 2> start{};
  for (unsigned length = 1; length <= kLongestCode; ++length) {
    start[length + 1] = static_cast<uint16_t>((start[length] + c_.length_count[length]) << 1);
  }
  for (unsigned symbol = 0; symbol < count; ++symbol) {
    codes[symbol] = lengths[symbol] == 0 ? 0 : start[lengths[symbol]]++;
  }
  return root;
}

// The right child is taken only when it is strictly rarer; the entry stops above a child that is as rare.
void UefiCompressor::SinkHeapEntry(size_t index) {
  const uint16_t moving = c_.heap[index];
  for (size_t child = 2 * index; child <= heap_size_; child = 2 * index) {
    if (child < heap_size_ && heap_frequency_[c_.heap[child]] > heap_frequency_[c_.heap[child + 1]]) ++child;
    if (heap_frequency_[moving] <= heap_frequency_[c_.heap[child]]) break;
    c_.heap[index] = c_.heap[child];
    index = child;
  }
  c_.heap[index] = moving;
}

// Leaves per depth, those deeper than the longest code counted at it; then the counts are made to fill the code
// space exactly, by moving the deepest leaves up.
void UefiCompressor::CountCodeLengths(uint16_t root, unsigned count) {
  std::ranges::fill(c_.length_count, 0);
  // The walk holds a node with its depth in the next entry.
  size_t held = 0;
  c_.walk[held++] = root;
  c_.walk[held++] = 0;
  while (held > 0) {
    const uint16_t depth = c_.walk[--held];
    const uint16_t node = c_.walk[--held];
    if (node < count) {
      ++c_.length_count[std::min<unsigned>(depth, kLongestCode)];
      continue;
    }
    c_.walk[held++] = c_.right[node];
    c_.walk[held++] = depth + 1;
    c_.walk[held++] = c_.left[node];
    c_.walk[held++] = depth + 1;
  }
  uint32_t sum = 0;
  for (unsigned length = 1; length <= kLongestCode; ++length) {
    sum += static_cast<uint32_t>(c_.length_count[length]) << (kLongestCode - length);
  }
  for (; sum != 1u << kLongestCode; --sum) {
    --c_.length_count[kLongestCode];
    for (unsigned length = kLongestCode - 1; length > 0; --length) {
      if (c_.length_count[length] == 0) continue;
      --c_.length_count[length];
      c_.length_count[length + 1] += 2;
      break;
    }
  }
}

// Bits go in from the most significant end; a byte that is complete is stored if it fits and counted in any case.
void UefiCompressor::EmitBits(unsigned count, uint32_t value) {
  if (count < free_bits_) {
    free_bits_ -= count;
    accumulator_ |= static_cast<uint8_t>(value << free_bits_);
    return;
  }
  count -= free_bits_;
  StoreByte(static_cast<uint8_t>(accumulator_ | (value >> count)));
  if (count >= kBitsPerByte) {
    count -= kBitsPerByte;
    StoreByte(static_cast<uint8_t>(value >> count));
  }
  free_bits_ = kBitsPerByte - count;
  accumulator_ = static_cast<uint8_t>(value << free_bits_);
}

void UefiCompressor::StoreByte(uint8_t byte) {
  if (output_position_ < output_.size()) output_[output_position_] = byte;
  ++output_position_;
  ++stream_bytes_;
}

void EmitUint32LittleEndian(MutableBytes output, size_t at, uint32_t value) {
  for (size_t index = 0; index < sizeof(value); ++index, value >>= kBitsPerByte) {
    if (at + index < output.size()) output[at + index] = static_cast<uint8_t>(value);
  }
}

// Shrinks by tenths while memory is short.
Result<Buffer> AllocateBlockBuffer() {
  for (size_t size = kBlockBufferSize; size >= kSmallestBlockBuffer; size = size / 10 * 9) {
    if (Result<Buffer> buffer = Buffer::OfSize(size)) return buffer;
  }
  return EFI_OUT_OF_RESOURCES;
}

constexpr size_t kHeaderSize = 2 * sizeof(uint32_t);

}  // namespace

EFI_STATUS CompressBuffer(Bytes source, uint8_t* destination, uint64_t& destination_size) {
  const MutableBytes output = destination == nullptr ? MutableBytes() : MutableBytes(destination, destination_size);
  Result<Box<Dictionary>> dictionary = MakeBox<Dictionary>();
  if (!dictionary) return EFI_OUT_OF_RESOURCES;
  Result<Box<CodeTables>> tables = MakeBox<CodeTables>();
  if (!tables) return EFI_OUT_OF_RESOURCES;
  Result<Buffer> block = AllocateBlockBuffer();
  if (!block) return EFI_OUT_OF_RESOURCES;

  UefiCompressor compressor(source, output.size() > kHeaderSize ? output.subspan(kHeaderSize) : MutableBytes(),
                            **dictionary, **tables, *block);
  compressor.Run();
  const uint64_t stream_bytes = compressor.StreamBytes();
  if (stream_bytes < output.size() - std::min<uint64_t>(output.size(), kHeaderSize)) {
    output[kHeaderSize + stream_bytes] = 0;
  }
  EmitUint32LittleEndian(output, 0, compressor.StreamBytes() + 1);
  EmitUint32LittleEndian(output, sizeof(uint32_t), compressor.UncompressedSize());

  const uint64_t needed = stream_bytes + kHeaderSize + 1;
  const bool fits = destination_size >= needed;
  destination_size = needed;
  return fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

}  // namespace lumvo::shell::commands::debug::files
