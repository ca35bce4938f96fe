// Evaluates an expression on a bounded stack. An op-code that it does not know, or a question that is not there, makes
// the condition false.
#include "firmware_core/browser/expression.h"

#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::browser {
namespace {

class Evaluator {
 public:
  explicit Evaluator(QuestionLookup lookup) : lookup_(lookup) {}

  Result<uint64_t> Run(Opcodes expression) {
    for (const Opcode opcode : expression) {
      if (opcode.code() == EFI_IFR_END_OP) continue;
      const uint64_t value = TRY(Evaluate(opcode));
      if (depth_ == std::size(stack_)) return EFI_UNSUPPORTED;
      stack_[depth_++] = value;
    }
    return Pop();
  }

 private:
  static constexpr size_t kDeepest = 32;

  Result<uint64_t> Pop() {
    if (depth_ == 0) return EFI_INVALID_PARAMETER;
    return stack_[--depth_];
  }

  Result<uint64_t> ValueOf(EFI_QUESTION_ID question) const {
    const auto value = lookup_(question);
    if (!value) return EFI_NOT_FOUND;
    return *value;
  }

  Result<uint64_t> IsInList(Opcode opcode) const {
    const auto test = opcode.As<EFI_IFR_EQ_ID_VAL>();
    const uint64_t value = TRY(ValueOf(test.QuestionId));
    ByteReader list(opcode.After<EFI_IFR_EQ_ID_VAL>());
    for (size_t index = 0; index < test.Value; ++index) {
      if (TRY(list.Read<uint16_t>()) == value) return true;
    }
    return false;
  }

  Result<uint64_t> Evaluate(Opcode opcode) {
    const auto test = opcode.As<EFI_IFR_EQ_ID_VAL>();
    switch (opcode.code()) {
      case EFI_IFR_TRUE_OP:
      case EFI_IFR_ONE_OP: return true;
      case EFI_IFR_FALSE_OP:
      case EFI_IFR_ZERO_OP: return false;
      case EFI_IFR_UINT8_OP:
      case EFI_IFR_UINT16_OP:
      case EFI_IFR_UINT32_OP:
      case EFI_IFR_UINT64_OP: return LoadZeroExtended<uint64_t>(opcode.After<EFI_IFR_OP_HEADER>());
      case EFI_IFR_QUESTION_REF1_OP: return ValueOf(test.QuestionId);
      case EFI_IFR_EQ_ID_VAL_OP: return TRY(ValueOf(test.QuestionId)) == test.Value;
      case EFI_IFR_EQ_ID_ID_OP: return TRY(ValueOf(test.QuestionId)) == TRY(ValueOf(test.Value));
      case EFI_IFR_EQ_ID_VAL_LIST_OP: return IsInList(opcode);
      case EFI_IFR_NOT_OP: return TRY(Pop()) == 0;
      default: return Combine(opcode.code());
    }
  }

  Result<uint64_t> Combine(uint8_t operation) {
    const uint64_t right = TRY(Pop());
    const uint64_t left = TRY(Pop());
    switch (operation) {
      case EFI_IFR_AND_OP: return left != 0 && right != 0;
      case EFI_IFR_OR_OP: return left != 0 || right != 0;
      case EFI_IFR_EQUAL_OP: return left == right;
      case EFI_IFR_NOT_EQUAL_OP: return left != right;
      case EFI_IFR_GREATER_THAN_OP: return left > right;
      case EFI_IFR_GREATER_EQUAL_OP: return left >= right;
      case EFI_IFR_LESS_THAN_OP: return left < right;
      case EFI_IFR_LESS_EQUAL_OP: return left <= right;
      default: return EFI_UNSUPPORTED;
    }
  }

  QuestionLookup lookup_;
  uint64_t stack_[kDeepest] = {};
  size_t depth_ = 0;
};

}  // namespace

bool Holds(Opcodes expression, QuestionLookup lookup) { return Evaluator(lookup).Run(expression).value_or(0) != 0; }

}  // namespace lumvo::firmware_core::browser
