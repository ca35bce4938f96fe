// Cuts, joins and tidies path texts.
#include "shell/lib/paths.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr Text kSeparators = u"\\/";

constexpr bool StartsAtRoot(Text path) { return !path.empty() && kSeparators.contains(path.front()); }

}  // namespace

Text TrimLastPathItem(Text path) {
  for (size_t end = path.size(); end-- > 1;) {
    if (path[end - 1] == u'\\' || (path[end - 1] == u':' && path[end] != u'\\')) return path.substr(0, end);
  }
  return path;
}

Result<String> NormalizePath(Text path) {
  Text rest = WithoutMapping(path);
  String normal = TRY(String::Join({MappingOf(path), StartsAtRoot(rest) ? u"\\" : u""}));

  // What a ".." cannot take away: the root, or the first "." and every ".." that a relative path begins with.
  size_t fixed = normal.size();
  const bool has_root = StartsAtRoot(rest);
  while (!rest.empty()) {
    const Text item = rest.substr(0, rest.find_first_of(kSeparators));
    const bool is_last = item.size() == rest.size();
    const bool is_first = rest.size() + MappingOf(path).size() == path.size();
    rest.remove_prefix(is_last ? item.size() : item.size() + 1);

    if (item == u".." && normal.size() > fixed) {
      const Text items = normal.View().substr(fixed, normal.size() - fixed - 1);
      normal.Truncate(fixed + items.rfind(u'\\') + 1);
    } else if (item == u".." ? !has_root : !item.empty() && (item != u"." || is_first)) {
      TRY(normal.Append(item));
      if (!is_last) TRY(normal.Append(u'\\'));
      if (IsDotEntry(item)) fixed = normal.size();
    }
  }
  return normal;
}

Result<String> JoinPath(Text directory, Text name) {
  if (directory.ends_with(u'\\')) directory.remove_suffix(1);
  if (name.starts_with(u'\\')) name.remove_prefix(1);
  return String::Join({directory, u"\\", name});
}

Result<String> ResolvePath(Text directory, Text path) {
  return StartsAtRoot(path) ? JoinPath(MappingOf(directory), path.substr(1)) : JoinPath(directory, path);
}

Result<String> CopyWithoutQuotes(Text text) {
  String copy = TRY(String::From(text));
  copy.Truncate(static_cast<size_t>(std::remove(copy.begin(), copy.end(), u'"') - copy.begin()));
  return copy;
}

}  // namespace lumvo::shell::inline lib
