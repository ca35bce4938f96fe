// The instruction decoder of confidential guests.
#include "pei/lib/instruction.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo::pei;
using lumvo::tests::Require;

FUZZ(input) {
  auto instruction = DecodedInstruction::DecodeInstructionPrefixes(input);
  if (!instruction) return;
  Context context{};
  // The port decoder works on a copy, so the MMIO decoder below still starts right after the
  // prefixes.
  if (const auto move = DecodedInstruction(*instruction).DecodePortMove(context)) {
    Require(std::has_single_bit(move->size) && move->size <= sizeof(uint32_t));
  }
  if (const auto move = instruction->DecodeMmioMove(context)) {
    Require(std::has_single_bit(move->size) && move->size <= sizeof(uint64_t));
    // Only a load has a value to deliver; all ones fills the widest operand.
    if (!move->writes_memory) move->Complete(context, UINT64_MAX);
  }
  // This holds even when neither decoder accepted the instruction.
  Require(instruction->Length() <= DecodedInstruction::kLongestEncoding);
}
