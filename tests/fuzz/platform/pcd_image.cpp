// Every operation on every token of a database image, before and after a SKU patch.
#include <vector>

#include "pcd/database.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;
using namespace lumvo::pcd;

namespace {

// The number must be one the database holds, because the lookup's result is used unchecked; UseAll
// keeps to 1 through TokenCount().
void UseToken(const Database& database, size_t number) {
  const Token token = *database.LookupLocalToken(number);
  Ignore(token.image->BackingOf(token.word));
  Ignore(database.Describe(nullptr, number));
  const void* value = database.ReadPcdValue(number, token.word.DatumSize());
  if (value == nullptr) return;
  size_t size = token.Size();
  // The value is copied first, so that the store writes back the bytes just read from a source
  // apart from the database's own memory.
  const std::vector copy(std::from_range, BytesAt(value, size));
  if (database.CheckWrite(number, token.word.DatumSize(), copy.data(), size)) Ignore(Database::StoreValue(token, copy));
}

void UseAll(const Database& database) {
  for (size_t number = 1; number <= database.TokenCount(); ++number) UseToken(database, number);
  // A null space asks for the first one, and the call moves the pointer on until it returns false.
  // Number 0 likewise starts the search for a token.
  for (const EFI_GUID* space = nullptr; database.GetNextTokenSpace(space);) {
    size_t number = 0;
    Ignore(database.GetNextToken(space, number));
    Ignore(database.Describe(space, number));
  }
}

}  // namespace

FUZZ(input) {
  // The image is parsed from a writable copy, while the patch is looked up further down in the
  // input itself, which stays as it came.
  std::vector memory(std::from_range, input);
  const auto image = Image::Parse(memory);
  if (!image) return;
  const Database database(*image, Image());
  UseAll(database);
  const auto patch = image->FindSkuPatch(input, 1);
  if (!patch || !image->SupportsSku(1)) return;
  image->ApplySkuPatch(*patch);
  UseAll(database);
}
