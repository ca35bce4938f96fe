// Decodes the few instructions that a confidential guest must emulate itself because the host may not see its state.
#pragma once

#include "base/memory/bytes.h"
#include "base/result/result.h"
#include "uefi/system_context.h"

namespace lumvo::pei::inline lib {

using Context = EFI_SYSTEM_CONTEXT_X64;

// A general register of the interrupted code, by its number in instructions.
uint64_t& RegisterSlot(Context& context, unsigned number);

// As much of a general register as an instruction names.
struct RegisterOperand {
  static RegisterOperand Accumulator(unsigned size) { return {0, size}; }

  unsigned number = 0;
  unsigned size = 0;       // In bytes.
  bool high_byte = false;  // AH, CH, DH or BH.

  uint64_t Load(Context& context) const;
  // As in the processor, a 32-bit write clears the upper half and a narrower one keeps the rest.
  void Store(Context& context, uint64_t value) const;
};

// A move between a register or a constant and memory.
struct MmioMove {
  bool writes_memory = false;
  uint64_t address = 0;
  unsigned size = 0;   // Of the memory access.
  uint64_t value = 0;  // What a write stores.
  RegisterOperand destination{};
  bool sign_extends = false;

  // Ends a read with what the memory gave.
  void Complete(Context& context, uint64_t loaded) const;
};

// IN, OUT, INS or OUTS.
struct PortMove {
  uint16_t port = 0;
  unsigned size = 0;
  bool input = false;
  bool string = false;
  bool repeated = false;
};

struct ModRm {
  unsigned mode;
  unsigned reg;  // This and the next with their REX bits.
  unsigned rm;
};

// Bytes are taken only as they are needed: what lies behind an instruction may not be mapped. An instruction of another
// kind than the one asked for gives EFI_UNSUPPORTED.
class DecodedInstruction {
 public:
  static constexpr size_t kMostPrefixes = 15;
  static constexpr size_t kLongestEncoding = 32;
  static constexpr uint16_t kTwoByteOpcode = 0x0F00;

  // Reads the prefixes and the opcode. EFI_ABORTED when there are too many prefixes.
  static Result<DecodedInstruction> DecodeInstructionPrefixes(Bytes code);
  // The same for the instruction at which `context` stands.
  static Result<DecodedInstruction> At(const Context& context);

  Result<ModRm> DecodeModRm();
  Result<MmioMove> DecodeMmioMove(Context& context);
  Result<PortMove> DecodePortMove(const Context& context);

  uint16_t Opcode() const { return opcode_; }
  unsigned AddressSize() const { return address_size_; }
  // Of what has been decoded so far.
  size_t Length() const { return length_; }

 private:
  explicit DecodedInstruction(Bytes code) : code_(code) {}

  Result<uint64_t> Take(unsigned size);
  Result<uint64_t> TakeSigned(unsigned size);
  bool ApplyPrefix(uint8_t prefix);
  unsigned OperandSize() const;
  unsigned Extend(unsigned field, uint8_t rex_bit) const;
  RegisterOperand Register(unsigned number, unsigned size) const;
  Result<uint64_t> DecodeScaledAddress(Context& context, const ModRm& modrm);
  Result<uint64_t> DecodeAddress(Context& context, const ModRm& modrm, unsigned immediate_size);

  Bytes code_;
  size_t length_ = 0;
  uint16_t opcode_ = 0;
  uint8_t rex_ = 0;
  bool narrow_operand_ = false;
  bool repeated_ = false;
  unsigned address_size_ = sizeof(uint64_t);
};

}  // namespace lumvo::pei::inline lib
