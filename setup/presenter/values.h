// Comparing the values of statements with their options, and reading the elements of ordered lists.
#pragma once

#include "base/containers/vector.h"
#include "base/text/text.h"
#include "setup/presenter/records.h"

namespace lumvo::setup::presenter {

// Of a number or boolean.
uint64_t ValueAsUint64(const StatementValue& value);

// Of a string question.
Text ValueAsText(const StatementValue& value);

// A buffer's bytes stay in the op-code.
StatementValue ValueOfOption(const DisplayedOption& option);

// Negative, 0 or positive; EFI_UNSUPPORTED for types that cannot be compared. Strings are the list's.
Result<int> CompareStatementValues(const StatementValue& first, const StatementValue& second, EFI_HII_HANDLE list);

// The first that has the value, or null.
const DisplayedOption* FindOptionByValue(const DisplayedStatement& statement, const StatementValue& value,
                                         EFI_HII_HANDLE list);

// The value of an ordered list that has options: numbers of their type, up to a 0 or the list's capacity.
class OrderedList {
 public:
  explicit OrderedList(const DisplayedStatement& statement);

  size_t capacity() const { return capacity_; }
  size_t size() const;
  uint64_t ReadListElement(size_t index) const;
  bool Contains(const DisplayedOption& option) const;

  // Null if the element is no option's value.
  const DisplayedOption* OptionAt(size_t index) const;

  // The options of the elements that have one, in the list's order.
  Result<Vector<const DisplayedOption*>> ListedOptions() const;

  // A buffer like the statement's, with as many of these options' values as it has room for.
  Result<Buffer> Encode(std::span<const DisplayedOption* const> options) const;

 private:
  const DisplayedStatement& statement_;
  size_t element_size_;
  size_t capacity_;
};

// Hands a buffer to the browser as the statement's new value.
void ReturnBuffer(DisplayResult& result, const DisplayedStatement& statement, Buffer buffer);

// The same for the value of a one-of's option.
void ReturnOption(DisplayResult& result, const DisplayedOption& option);

}  // namespace lumvo::setup::presenter
