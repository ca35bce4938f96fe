// Any text as a path.
#include "shell/lib/paths.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;

// Checks that splitting only cuts the input text, that normalizing never lengthens it and changes
// nothing the second time, and that a path resolved against fs0:\a stays under fs0:\.
FUZZ(input) {
  const std::u16string path = tests::WideText(input);
  tests::Require(path.starts_with(shell::TrimLastPathItem(path)) && path.ends_with(shell::BaseNameOf(path)));

  const String normal = *shell::NormalizePath(path);
  tests::Require(normal.size() <= path.size() && *shell::NormalizePath(normal) == normal);

  // No path leads above the root.
  const String full = *shell::NormalizePath(*shell::ResolvePath(u"fs0:\\a", path));
  tests::Require(full.View().starts_with(u"fs0:\\") && !full.View().ends_with(u"\\.."));
  // One of these left inside the text would show that normalizing stopped too early.
  for (const Text leftover : {u"/", u"\\\\", u"\\.\\", u"\\..\\"}) tests::Require(!full.View().contains(leftover));
}
