// Package lists and their strings, through the protocols.
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/label_section.h"
#include "base/hii/registered_forms.h"
#include "tests/hosted/firmware_core/hii/sparse.texts.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/hii_string.h"

namespace lumvo::tests {
namespace {

// Builds small HII packages byte by byte, registers them and reads them back through the HII
// protocols, checking which ids, languages, package types and handles survive adding, changing,
// updating and removing. Small helpers make the input and turn a list into values that compare in
// one line. Both exporting and listing count as reading, and a first read can set off work that a
// driver's registration put off, so the order of reads within a test matters. Two form classes
// hook into registration and first reading and record when they were called.
constexpr EFI_GUID kListGuid = "0D6C1F7A-33B2-4E59-8A41-7C5E92D0B368"_guid;

Buffer Strings(TerminatedAscii language, const Blob& blocks) {
  // The language and its terminator follow the header, so the blocks start at this offset: for
  // "en-US" that is the header's size plus 6. A reader that goes by StringInfoOffset lands on the
  // first block.
  const auto size = static_cast<uint32_t>(sizeof(EFI_HII_STRING_PACKAGE_HDR) + language.size() + 1);
  const EFI_HII_STRING_PACKAGE_HDR header{.HdrSize = size, .StringInfoOffset = size};
  return Must(BuildPackage(EFI_HII_PACKAGE_STRINGS,
                           {BytesOf(header).subspan(sizeof(header.Header)), language.BytesWithTerminator(), blocks}));
}

// The letter and the zero after it are one UTF-16 unit and the next two zeros end the text, so
// string 1 is that letter.
Buffer OneString(TerminatedAscii language, uint8_t letter) {
  return Strings(language, {EFI_HII_SIBT_STRING_UCS2, letter, 0, 0, 0, EFI_HII_SIBT_END});
}

Buffer Raw(uint8_t type, const Blob& body) { return Must(BuildPackage(type, {body})); }

// Exporting makes this a reader: it can set off a driver's deferred work, and it drops forms that
// do not parse. The types keep the list's order, without the package that ends a list.
std::vector<int> TypesIn(EFI_HII_HANDLE list) {
  const Buffer exported = Must(ExportPackageLists(list));
  std::vector<int> types;
  for (const auto package : Must(PackageList::First(exported))) types.push_back(package.type());
  return types;
}

// The dash stands for an id without a string, which keeps it apart from an id whose text is empty.
std::string Fetched(EFI_HII_HANDLE list, EFI_STRING_ID id, AsciiText language = {}) {
  const auto text = FetchHiiString(list, id, language);
  return text ? Utf8(*text) : "-";
}

class HiiDatabase : public testing::Test {
 protected:
  Machine machine_{{.console = false}};
};

// Ids count up block by block: the font text is 1, the skip passes over 2, the two SCSU texts are
// 3 and 4, the 5-byte EXT2 block takes none, and the duplicate of 3 is 5. The new text then gets
// 6, and 7 stays unused.
TEST_F(HiiDatabase, ReadsEveryKindOfStringBlockAndKeepsIdsThroughAChangeAndAnExport) {
  const Buffer strings = Strings("en-US", {EFI_HII_SIBT_STRING_UCS2_FONT,
                                           9,
                                           'a',
                                           0,
                                           0,
                                           0,  //
                                           EFI_HII_SIBT_SKIP1,
                                           1,  //
                                           EFI_HII_SIBT_STRINGS_SCSU,
                                           2,
                                           0,
                                           'b',
                                           0,
                                           'c',
                                           0,  //
                                           EFI_HII_SIBT_EXT2,
                                           0x40,
                                           5,
                                           0,
                                           0xFF,  //
                                           EFI_HII_SIBT_DUPLICATE,
                                           3,
                                           0,  //
                                           EFI_HII_SIBT_END});
  const HiiPackageList list = Must(AddHiiPackageList(kListGuid, nullptr, {strings}));
  // Id 5 was made as a duplicate of 3 but has to keep the old "b": a change must not reach it.
  EXPECT_EQ(Must(StoreHiiString(list.Handle(), 3, u"changed")), 3);
  EXPECT_EQ(Must(StoreHiiString(list.Handle(), 0, u"new")), 6);
  EXPECT_STATUS(StoreHiiString(list.Handle(), 7, u"beyond"), EFI_NOT_FOUND);
  ASSERT_OK(UpdatePackageList(list.Handle(), Must(ExportPackageLists(list.Handle()))));

  std::string all;
  for (EFI_STRING_ID id = 1; id <= 7; ++id) all += Fetched(list.Handle(), id) + " ";
  EXPECT_EQ(all, "a - changed c b new - ");
}

// The x-UEFI languages hold keywords for programs, not text for people, so a new string must not
// land there, while one id has to serve all the other languages.
TEST_F(HiiDatabase, StoresAStringInAllLanguagesButThatOfKeywords) {
  const HiiPackageList list = Must(AddHiiPackageList(
      kListGuid, nullptr, {OneString("en-US", 'e'), OneString("x-UEFI-ns", 'x'), OneString("fr-FR;en-US", 'f')}));
  EXPECT_EQ(Must(ListHiiLanguages(list.Handle())), "en-US;x-UEFI-ns;fr-FR");
  const EFI_STRING_ID id = Must(StoreHiiString(list.Handle(), 0, u"both"));
  EXPECT_EQ(Fetched(list.Handle(), 1, "fr") + Fetched(list.Handle(), id, "fr") + Fetched(list.Handle(), id),
            "fbothboth");

  auto* strings = Must(LocateProtocol<EFI_HII_STRING_PROTOCOL>());
  // Two units are too few for "both", which needs five with its terminator, so the en-US call
  // fails and leaves the needed 10 bytes in size.
  CHAR16 text[2];
  size_t size = sizeof(text);
  EXPECT_EQ(strings->GetString(strings, "x-UEFI-ns", list.Handle(), id, text, &size, nullptr), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(strings->GetString(strings, "en-US", list.Handle(), id, text, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(u"both"));
}

TEST_F(HiiDatabase, ListsInOrderOfRegistrationAndNeverReusesAHandle) {
  HiiPackageList first = Must(AddHiiPackageList(kListGuid, nullptr, {OneString("en", '1')}));
  const HiiPackageList second = Must(AddHiiPackageList(kListGuid, nullptr, {OneString("en", '2')}));
  // Kept past the removal: if the third list were given this handle again, the export below would
  // succeed with the wrong list.
  const EFI_HII_HANDLE stale = first.Handle();
  first.RemoveHiiPackageList();
  const HiiPackageList third = Must(AddHiiPackageList(kListGuid, nullptr, {OneString("en", '3')}));

  std::string order;
  for (const EFI_HII_HANDLE list : Must(ListAllHiiHandles())) order += Fetched(list, 1);
  EXPECT_EQ(order, "23");
  EXPECT_STATUS(ExportPackageLists(stale), EFI_NOT_FOUND);
  EXPECT_TRUE(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).empty());
  // Null exports all lists. The two that are left differ only in one letter, so together they take
  // exactly twice the bytes of one.
  EXPECT_EQ(Must(ExportPackageLists(nullptr)).size(), 2 * Must(ExportPackageLists(third.Handle())).size());
}

TEST_F(HiiDatabase, AnUpdateReplacesOnlyTheTypesThatItBrings) {
  test_form::TestForm form;
  ASSERT_OK(form.Register());
  const std::vector<int> types{EFI_HII_PACKAGE_FORMS, EFI_HII_PACKAGE_DEVICE_PATH, EFI_HII_PACKAGE_STRINGS};
  EXPECT_EQ(TypesIn(form.hii_handle()), types);
  // Only strings come in, so forms and device path stay. Strings are replaced as a type and not by
  // language: the German package drives out the others, leaving id 1 as "d" and id 2 without a
  // text.
  ASSERT_OK(UpdatePackageList(form.hii_handle(), Must(BuildHiiPackageList(kListGuid, {OneString("de", 'd')}))));
  EXPECT_EQ(TypesIn(form.hii_handle()), types);
  EXPECT_EQ(Fetched(form.hii_handle(), 1) + Fetched(form.hii_handle(), 2), "d-");
}

TEST_F(HiiDatabase, RefusesDamagedPackages) {
  // In order: a length of 0, less than the package header itself; a length of 200 with 4 bytes
  // present; a body too short for a string header; a text without its terminator; an extension
  // block of length 0, which would not move a reader on; and skips over 65536 ids, more than a
  // 16-bit id can number.
  const Buffer damaged[] = {
      Must(Buffer::CopyOf(Blob{0, 0, 0, EFI_HII_PACKAGE_FORMS})),
      Must(Buffer::CopyOf(Blob{200, 0, 0, EFI_HII_PACKAGE_FORMS})),
      Raw(EFI_HII_PACKAGE_STRINGS, {1, 2, 3}),
      Strings("en", {EFI_HII_SIBT_STRING_UCS2, 'a', 0}),
      Strings("en", {EFI_HII_SIBT_EXT1, 0x40, 0, EFI_HII_SIBT_END}),
      Strings("en", {EFI_HII_SIBT_SKIP2, 0xFF, 0xFF, EFI_HII_SIBT_SKIP1, 1, EFI_HII_SIBT_END}),
  };
  for (const Buffer& package : damaged) {
    EXPECT_STATUS(AddHiiPackageList(kListGuid, nullptr, {package}), EFI_INVALID_PARAMETER) << &package - damaged;
  }
}

// Forms are read when someone first asks for them; those that do not parse are dropped then, and the rest stays.
TEST_F(HiiDatabase, HandsNoReaderFormsThatDoNotParse) {
  // The second byte of an IFR opcode holds the length in its low 7 bits and the scope in its top
  // bit. So these are a text of length 0, a text of 8 bytes with 3 present, an end with no open
  // scope, and a 2-byte form set that lacks its fields and is not closed.
  const Buffer damaged[] = {
      Raw(EFI_HII_PACKAGE_FORMS, {EFI_IFR_TEXT_OP, 0}),
      Raw(EFI_HII_PACKAGE_FORMS, {EFI_IFR_TEXT_OP, 8, 0}),
      Raw(EFI_HII_PACKAGE_FORMS, {EFI_IFR_END_OP, 2}),
      Raw(EFI_HII_PACKAGE_FORMS, {EFI_IFR_FORM_SET_OP, 0x82}),
  };
  const auto alone = [](const Buffer& package) {
    PackageListBuilder list(kListGuid);
    list.Add(package);
    return Must(list.Finish());
  };
  const Buffer sound = Raw(EFI_HII_PACKAGE_FORMS, {});
  const std::vector<int> forms_and_strings = {EFI_HII_PACKAGE_FORMS, EFI_HII_PACKAGE_STRINGS};
  for (const Buffer& package : damaged) {
    SCOPED_TRACE(&package - damaged);
    const HiiPackageList listed = Must(AddHiiPackageList(kListGuid, nullptr, {package, OneString("en", 'l')}));
    const HiiPackageList exported = Must(AddHiiPackageList(kListGuid, nullptr, {package, OneString("en", 'e')}));
    // Adding succeeded because the forms were not parsed then. This listing parses them, drops
    // them and so names neither list.
    EXPECT_TRUE(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).empty());
    EXPECT_EQ(TypesIn(exported.Handle()), std::vector<int>{EFI_HII_PACKAGE_STRINGS});
    EXPECT_EQ(Fetched(exported.Handle(), 1) + Fetched(listed.Handle(), 1), "el");

    ASSERT_OK(UpdatePackageList(exported.Handle(), alone(sound)));
    EXPECT_EQ(TypesIn(exported.Handle()), forms_and_strings);
    // Forms brought by an update are also parsed late. Once dropped, they do not bring back the
    // sound ones they replaced.
    ASSERT_OK(UpdatePackageList(exported.Handle(), alone(package)));
    EXPECT_EQ(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).size(), 0u);
    EXPECT_TRUE(Must(RegisteredForms::Of(exported.Handle())).form_sets.empty());
  }
}

TEST_F(HiiDatabase, ALabelSectionReplacesOrInsertsAndDoesNotUseUpStringIds) {
  using namespace test_form;
  TestForm form;
  ASSERT_OK(form.Register());
  const auto prompts = [&] {
    const RegisteredForms registered = Must(RegisteredForms::Of(form.hii_handle()));
    std::string all;
    for (const Statement& statement : registered.form_sets[0].forms[1].statements) {
      if (statement.opcode.code() == EFI_IFR_TEXT_OP)
        all += Fetched(form.hii_handle(), statement.opcode.statement().Prompt);
    }
    return all;
  };
  const auto write = [&](auto&& section, Text text) {
    return section.Rebuild(form.hii_handle(), [&] { section.AppendText(section.AddString(text), 0); });
  };

  // The empty strings stored before and after measure the ids used in between: if this one gets n,
  // the later one gets n + 3, so five rebuilds took two ids, where one for each would give n + 6.
  const EFI_STRING_ID before = Must(StoreHiiString(form.hii_handle(), 0, u""));
  for (const Text text : {u"a", u"b", u"c", u"d", u"e"}) ASSERT_OK(write(form.section, text));
  EXPECT_EQ(Must(StoreHiiString(form.hii_handle(), 0, u"")), before + 3);
  // With a start label alone nothing is replaced: "+" goes in right after label 1, and the "e" of
  // the last rebuild stays behind it.
  ASSERT_OK(write(LabelSection({kFormsGuid, kMoreForm, 1}), u"+"));
  // Each differs from the right labels in one part: form set, form, first label or last label. The
  // final "+e" shows that a refused rebuild changes nothing.
  for (const FormLabels& wrong : {FormLabels{kListGuid, kMoreForm, 1, 2}, FormLabels{kFormsGuid, kMainForm, 1, 2},
                                  FormLabels{kFormsGuid, kMoreForm, 3, 2}, FormLabels{kFormsGuid, kMoreForm, 1, 3}}) {
    EXPECT_STATUS(write(LabelSection(wrong), u"x"), EFI_NOT_FOUND);
  }
  EXPECT_EQ(prompts(), "+e");
}

// Some databases take no block but a single text, so a built table has one for each id, and an empty text in a gap.
TEST_F(HiiDatabase, ReadsABuiltTableWithTheIdsOfItsTextsAndOnlySingleTexts) {
  ASSERT_OK(sparse::texts.Register(kListGuid));
  const EFI_HII_HANDLE list = sparse::texts.Handle();
  std::string read;
  for (const AsciiText language : {"en-US", "fr-FR"}) {
    for (const EFI_STRING_ID id : {1, 2, 699, 700, 701, 702, 899, 900, 901}) read += Fetched(list, id, language) + ",";
    read += " ";
  }
  EXPECT_EQ(read, "English,,,first,next,,,far,-, Français,,,premier,next,,,loin,-, ");
  EXPECT_EQ(Utf8(Must(sparse::kFar.Fetch("fr-FR"))), "loin");

  const Buffer exported = Must(ExportPackageLists(list));
  size_t packages = 0;
  for (const Package package : Must(PackageList::First(exported))) {
    ByteReader reader(package.bytes());
    ASSERT_OK(reader.Seek(Must(reader.Read<EFI_HII_STRING_PACKAGE_HDR>()).StringInfoOffset));
    size_t texts = 0;
    for (uint8_t type; (type = Must(reader.Read<uint8_t>())) != EFI_HII_SIBT_END; ++texts) {
      ASSERT_EQ(type, EFI_HII_SIBT_STRING_UCS2) << "after " << texts << " texts";
      ASSERT_OK(reader.ReadTerminatedText());
    }
    // One block for each id from 1 to 900, gaps included, so the ids come out right without a skip
    // block.
    EXPECT_EQ(texts, sparse::kFar.id);
    ++packages;
  }
  EXPECT_EQ(packages, 2);
  // The table is a global that outlives this test's machine, so it has to be unregistered before
  // another test registers it.
  sparse::texts.Unregister();
}

// The build lays a table's texts out as a whole list, which each registration names; a copy of the table shares it.
TEST_F(HiiDatabase, TablesOfTheSameBuiltTextsRegisterWhatABuiltListHoldsEachUnderItsOwnName) {
  constexpr EFI_GUID kOtherGuid = "5B0E4C2D-8F61-4A37-9D1C-2E7A6B3F0C94"_guid;
  TextTable copy = TextTable::SameTextsAs(sparse::texts);
  ASSERT_OK(sparse::texts.Register(kListGuid));
  ASSERT_OK(copy.Register(kOtherGuid));
  for (const auto& [table, guid] : {std::pair{&sparse::texts, kListGuid}, std::pair{&copy, kOtherGuid}}) {
    const Buffer built = Must(BuildHiiPackageList(guid, {sparse::texts.Packages()}));
    EXPECT_EQ(ToVector(Must(ExportPackageLists(table->Handle()))), ToVector(built));
  }
  EXPECT_EQ(Utf8(Must((TextId{&copy, sparse::kFar.id}.Fetch("fr-FR")))), "loin");
  sparse::texts.Unregister();
}

TEST_F(HiiDatabase, ARegistrationThatFailsLeavesNothingBehind) {
  const size_t handles = Must(ListAllHandles()).size();
  // The form is a temporary, so each attempt starts unregistered, and its destructor ends a
  // registration that got through.
  machine_.FailEachAllocation([] { Ignore(test_form::TestForm().Register()); });
  EXPECT_EQ(Must(ListAllHandles()).size(), handles);
  EXPECT_TRUE(Must(ListAllHiiHandles()).empty());
}

// A driver that adds to its life what a test says, and notes whether its forms were still there when it took that away.
class AddingForm : public test_form::TestForm {
 public:
  EFI_STATUS addition = EFI_SUCCESS;
  // Empty until OnUnregister has run, so comparing with true fails both when the hook was not
  // called and when the forms had already gone.
  std::optional<bool> forms_when_taken_away;

 private:
  Result<void> OnRegister() override { return addition; }
  void OnUnregister() override { forms_when_taken_away = RegisteredForms::Of(hii_handle()).has_value(); }
};

TEST_F(HiiDatabase, WhatADriverAddsIsPartOfItsRegistrationAndGoesBeforeItsForms) {
  const size_t handles = Must(ListAllHandles()).size();
  const auto nothing_left = [&] {
    EXPECT_EQ(Must(ListAllHandles()).size(), handles);
    EXPECT_TRUE(Must(ListAllHiiHandles()).empty());
  };
  AddingForm form;
  form.addition = EFI_OUT_OF_RESOURCES;
  EXPECT_STATUS(form.Register(), EFI_OUT_OF_RESOURCES);
  // The hook runs after a failed addition too, while the forms are still registered, so a driver
  // can take back what it added in part.
  EXPECT_EQ(form.forms_when_taken_away, true);
  nothing_left();

  form.addition = EFI_SUCCESS;
  form.forms_when_taken_away.reset();
  ASSERT_OK(form.Register());
  EXPECT_STATUS(form.Register(), EFI_ALREADY_STARTED);
  EXPECT_EQ(Must(ListAllHiiHandles()).size(), 1u);
  ASSERT_OK(form.Unregister());
  EXPECT_EQ(form.forms_when_taken_away, true);
  nothing_left();

  {
    AddingForm ended_by_its_destructor;
    ASSERT_OK(ended_by_its_destructor.Register());
  }
  nothing_left();
}

// A driver that leaves what a test says for its first reader, counts how often it was asked to add it, and reads its
// own list while it adds, as a driver that merges into its forms does.
class DeferringForm : public test_form::TestForm {
 public:
  explicit DeferringForm(bool forms_wait_for_reader = false) : TestForm(forms_wait_for_reader) {}

  EFI_STATUS addition = EFI_SUCCESS;
  int asked = 0;
  int built = 0;  // Times its forms were built.

 private:
  void BuildForms(IfrOpcodeStream& forms) override {
    ++built;
    TestForm::BuildForms(forms);
  }
  // The export is itself a read of this list, so it must not start this hook again; otherwise a
  // successful addition would raise the count by more than one.
  Result<void> OnFirstRead() override {
    ++asked;
    TRY(ExportPackageLists(hii_handle()));
    return addition;
  }
};

TEST_F(HiiDatabase, WhatOnlyReadersNeedIsAddedOnceBeforeTheFirstReaderFindsTheList) {
  DeferringForm form;
  ASSERT_OK(form.Register());
  const HiiPackageList plain = Must(AddHiiPackageList(kListGuid, nullptr, {OneString("en", '1')}));
  ASSERT_OK(ExportPackageLists(plain.Handle()));  // A reader of one list asks only the driver of that list.
  EXPECT_EQ(form.asked, 0);

  // Asked at every reader until it succeeds, and never again after that.
  form.addition = EFI_OUT_OF_RESOURCES;
  ASSERT_OK(ExportPackageLists(form.hii_handle()));  // A reader is not refused for what the driver could not add.
  const int asked_by_one = form.asked;
  EXPECT_GT(asked_by_one, 0);
  EXPECT_EQ(Must(ListAllHiiHandles()).size(), 2u);
  const int failed = form.asked;
  EXPECT_GT(failed, asked_by_one);
  form.addition = EFI_SUCCESS;
  ASSERT_OK(ExportPackageLists(nullptr));
  EXPECT_EQ(form.asked, failed + 1);
  ASSERT_OK(ListAllHiiHandles());
  ASSERT_OK(ExportPackageLists(form.hii_handle()));
  EXPECT_EQ(form.asked, failed + 1);

  // Registered anew, it defers again, and configuration routing is a reader too.
  ASSERT_OK(form.Unregister());
  ASSERT_OK(form.Register());
  const String header =
      Must(BuildConfigHeader(test_form::kFormsGuid, test_form::kStoreName, ConfigPathOf(form.driver_handle())));
  ASSERT_OK(ExtractConfiguration(header.View()));
  // Registering anew makes the addition due again, and the extraction, which finds the driver by
  // its path and not by its list handle, is what asks for it.
  EXPECT_EQ(form.asked, failed + 2);
  ASSERT_OK(ListAllHiiHandles());
  EXPECT_EQ(form.asked, failed + 2);
}

// Forms that wait are built once, at the first reader, before what the driver adds then, and are then the same as
// those registered at once, behind the same texts and device path.
TEST_F(HiiDatabase, FormsThatWaitForTheirReaderAreThereWhenAReaderFindsTheList) {
  test_form::TestForm at_once;
  ASSERT_OK(at_once.Register());
  const Blob expected = ToVector(Must(ExportFormsPackages(at_once.hii_handle())));
  std::vector<int> expected_types = TypesIn(at_once.hii_handle());
  ASSERT_OK(at_once.Unregister());

  DeferringForm form(true);
  ASSERT_OK(form.Register());
  EXPECT_EQ(form.built, 0);
  EXPECT_EQ(form.asked, 0);

  // A failure of what the driver adds leaves the forms in, and the next reader asks again.
  form.addition = EFI_OUT_OF_RESOURCES;
  // The list is found by its forms although the addition failed, so the two steps do not stand or
  // fall together.
  EXPECT_EQ(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).size(), 1u);
  form.addition = EFI_SUCCESS;
  EXPECT_EQ(ToVector(Must(ExportFormsPackages(form.hii_handle()))), expected);
  const int asked = form.asked;
  EXPECT_GT(asked, 1);
  ASSERT_OK(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS));
  EXPECT_EQ(form.asked, asked);
  EXPECT_EQ(form.built, 1);
  std::vector<int> types = TypesIn(form.hii_handle());
  // Forms that come late may stand elsewhere in the list, so the types are compared without their
  // order.
  std::ranges::sort(types);
  std::ranges::sort(expected_types);
  EXPECT_EQ(types, expected_types);
  EXPECT_NE(Must(RegisteredForms::Of(form.hii_handle())).Find(test_form::kFormsGuid), nullptr);

  // Registered anew, the forms wait again, and the browser's callback is a reader too.
  ASSERT_OK(form.Unregister());
  ASSERT_OK(form.Register());
  EXPECT_EQ(form.built, 1);
  auto* access = Must(ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(form.driver_handle()));
  EFI_IFR_TYPE_VALUE value{};
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // This call goes straight to the driver and not through the database. Its result does not matter
  // here, only that the forms get built on the way.
  Ignore(access->Callback(access, EFI_BROWSER_ACTION_FORM_OPEN, test_form::kEnabled, EFI_IFR_TYPE_BOOLEAN, &value,
                          &request));
  EXPECT_EQ(form.built, 2);
  EXPECT_EQ(ToVector(Must(ExportFormsPackages(form.hii_handle()))), expected);
}

}  // namespace
}  // namespace lumvo::tests
