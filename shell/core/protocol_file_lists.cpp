// Hands file lists to programs, and takes them back.
#include "shell/core/protocol_file_lists.h"

#include "base/containers/list.h"
#include "shell/lib/collation.h"
#include "shell/lib/file_list.h"
#include "shell/lib/streams.h"

namespace lumvo::shell::core {
namespace {

using Node = EFI_SHELL_FILE_INFO;

// The link is a node's first field.
Node* NodeAfter(const Node* node) { return reinterpret_cast<Node*>(node->Link.ForwardLink); }

void MoveToEnd(Node& head, Node& node) {
  UnlinkListNode(node.Link);
  InsertListNodeBefore(head.Link, node.Link);
}

void FreeFileInfoEntry(Node* node) {
  UnlinkListNode(node->Link);
  const File file(node->Handle);
  PoolRelease(node->FullName);
  PoolRelease(node->FileName);
  PoolRelease(node->Info);
  PoolRelease(node);
}

// What a failure leaves half made is in the list, and goes with it.
Result<void> AppendFileInfoEntries(FileList entries, Node& head) {
  for (FileEntry& entry : entries) {
    Node& node = *TRY(MakeBox<Node>()).Release();
    InsertListNodeBefore(head.Link, node.Link);
    node.FileName = TRY(TRY(String::From(entry.FileName())).Release());
    node.FullName = TRY(entry.full_name.Release());
    node.Status = entry.status;
    node.Handle = entry.file.Release();
    node.Info = entry.info.Release();
  }
  return {};
}

Result<void> HandOver(Result<FileList> entries, Node*& list) {
  list = nullptr;
  TRY(entries.Status());
  list = TRY(MakeBox<Node>()).Release();
  InitializeList(list->Link);
  const Result<void> appended = AppendFileInfoEntries(std::move(*entries), *list);
  if (!appended) Ignore(FreeFileListService(list));
  return appended;
}

}  // namespace

Result<void> FindFilesService(Text pattern, Node*& list) { return HandOver(FindFiles(pattern), list); }

Result<void> FindFilesInDirService(EFI_FILE_PROTOCOL& directory, Node*& list) {
  return HandOver(FindFilesInDir(BorrowedFile(&directory)), list);
}

Result<void> OpenFileListService(Text pattern, uint64_t mode, Node*& list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  Node* opened = nullptr;
  TRY(HandOver(OpenFileList(pattern, mode), opened));
  while (!IsListEmpty(opened->Link)) MoveToEnd(*list, *NodeAfter(opened));
  return FreeFileListService(opened);
}

Result<void> RemoveDupInFileListService(Node*& list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  Vector<Node*> nodes;
  Vector<Text> names;
  for (Node* node = NodeAfter(list); node != list; node = NodeAfter(node)) {
    TRY(nodes.Append(node));
    TRY(names.Append(TerminatedText(node->FullName)));
  }
  std::optional<Text> last_kept;
  for (const size_t index : TRY(OrderOfNames(names))) {
    if (last_kept && EqualsNoCase(*last_kept, names[index])) {
      FreeFileInfoEntry(nodes[index]);
    } else {
      MoveToEnd(*list, *nodes[index]);
      last_kept = names[index];
    }
  }
  return {};
}

Result<void> FreeFileListService(Node*& list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  while (!IsListEmpty(list->Link)) FreeFileInfoEntry(NodeAfter(list));
  PoolRelease(std::exchange(list, nullptr));
  return {};
}

}  // namespace lumvo::shell::core
