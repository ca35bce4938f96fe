// The login against the scripted target: the requests it sends, CHAP both ways and with both digests, the
// negotiation's bounds, redirection, retries, and targets that answer wrongly or not at all.
#include "tests/hosted/network/iscsi/session_fixture.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Fills the CHAP fields of an attempt. The user name is fixed, so a target that is to accept the
// login must list "initiator-user" in settings.incoming. When no reverse secret is passed, the
// default empty view is written to that field, which replaces an earlier one instead of leaving
// it.
void SetChap(IscsiAttemptRecord& attempt, uint8_t type, std::string_view secret, std::string_view reverse = {}) {
  attempt.authentication_type = kAuthenticationChap;
  attempt.chap_type = type;
  Must(SetFieldText(attempt.chap_name, "initiator-user"));
  Must(SetFieldText(attempt.chap_secret, secret));
  Must(SetFieldText(attempt.reverse_chap_secret, reverse));
}

// The operational answer with one key replaced, added (when absent) or, for an empty value, removed.
Pairs WithKey(Pairs pairs, const std::string& key, std::optional<std::string> value) {
  // The list came in by value, so the caller's pairs stay as they were. A key that is found keeps
  // its place in the order.
  const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
  // Only nullopt takes the key out. An empty string would be stored as the key's value. Removing a
  // key that is not there changes nothing.
  if (!value) {
    if (found != pairs.end()) pairs.erase(found);
  } else if (found != pairs.end()) {
    found->second = *value;
  } else {
    // A key the answer lacks goes to the end, which is how UnknownKey gets into an otherwise
    // normal answer.
    pairs.emplace_back(key, *value);
  }
  return pairs;
}

// Without authentication one request settles the security stage and one the operational stage. The
// test pins both down byte by byte, and the later tests build on these header offsets and flag
// values.
TEST_F(SessionTest, LogsInWithoutAuthenticationInTwoRequests) {
  ASSERT_OK(Session().RunIscsiLogin());
  EXPECT_EQ(Session().State(), SessionState::kLoggedIn);
  const std::vector<Pdu> requests = LoginRequests();
  ASSERT_EQ(requests.size(), 2u);
  // 0x43 is the login request op-code 0x03 with the immediate bit 0x40.
  EXPECT_EQ(requests[0].header[0], 0x43);
  // 0x81 is the transit bit 0x80, current stage 0 in bits 2 and 3, and next stage 1 in bits 0 and
  // 1.
  EXPECT_EQ(requests[0].Flags(), 0x81);  // Transit, from security to operational.
  // Pairs keeps the sending order and repeated keys, so this fails on an extra, missing or moved
  // key and not only on a wrong value.
  EXPECT_EQ(requests[0].Pairs(), (Pairs{{"InitiatorName", std::string(kInitiatorName)},
                                        {"SessionType", "Normal"},
                                        {"TargetName", std::string(kTargetName)},
                                        {"AuthMethod", "None"}}));
  // The ISID takes six bytes from offset 8 and must be the attempt's own.
  EXPECT_EQ(ToVector(BytesAt(&requests[0].header[8], 6)), ToVector(BytesOf(attempt.isid)));
  EXPECT_EQ(requests[0].Get32(24), 1u);  // CmdSN
  // 0x87 is transit 0x80, current stage 1 shifted to 0x04, and next stage 3.
  EXPECT_EQ(requests[1].Flags(), 0x87);  // Transit, from operational to the full feature phase.
  // The values are left out here, since the comparison is about which keys are offered and in what
  // order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : requests[1].Pairs()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"HeaderDigest", "DataDigest", "ErrorRecoveryLevel", "InitialR2T", "ImmediateData",
                                      "MaxRecvDataSegmentLength", "MaxBurstLength", "FirstBurstLength",
                                      "MaxConnections", "DataPDUInOrder", "DataSequenceInOrder", "DefaultTime2Wait",
                                      "DefaultTime2Retain", "MaxOutstandingR2T"}));
  // The initiator declares 64 KiB for its own receiving side. HostileLoginResponses shows that a
  // login segment one byte larger is refused.
  EXPECT_EQ(requests[1].Keys().at("MaxRecvDataSegmentLength"), "65536");
  // With responses numbered s and s + 1 the target's counter stands at s + 2, and the second
  // request has to expect s + 1.
  EXPECT_EQ(requests[1].Get32(28), target.StatSn() - 1);  // ExpStatSN follows the first response.
  EXPECT_EQ(Session().Tsih(), 0x1234);
  EXPECT_EQ(Session().TargetPortalGroupTag(), 1);
  // This is the target's limit, which bounds what the initiator may send. It differs from the
  // 65536 that the initiator declared, so mixing up the two directions would show.
  EXPECT_EQ(Session().TargetMaxRecvDataSegmentLength(), 8192u);
}

// Runs each digest both one way and mutually. Algorithm 5 is MD5 with 16 bytes, and algorithm 7 is
// SHA-256 with 32.
TEST_F(SessionTest, ChapOneWayAndMutualWithEitherDigest) {
  struct Case {
    uint32_t algorithm;
    uint8_t type;
  };
  for (const Case& c : {Case{5, kChapOneWay}, Case{7, kChapOneWay}, Case{5, kChapMutual}, Case{7, kChapMutual}}) {
    SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " type " << int(c.type));
    // The locals hide the fixture's target and attempt, so each case counts its requests from
    // zero.
    ScriptedTarget target;
    target.settings.chap = true;
    target.settings.chap_algorithm = c.algorithm;
    // The incoming account is the one the initiator has to prove, and the outgoing one is what the
    // target proves itself with when challenged.
    target.settings.incoming = {"initiator-user", "initiator-secret"};
    target.settings.outgoing = ChapAccount{"target-user", "target-secret1"};
    IscsiAttemptRecord attempt = TypicalAttempt();
    // The reverse secret is set in the one-way cases too, so it is the type and not the presence
    // of a secret that decides whether the initiator sends a challenge.
    SetChap(attempt, c.type, "initiator-secret", "target-secret1");
    IscsiSession session(target, attempt, kInitiatorName);
    ASSERT_OK(session.RunIscsiLogin());
    // The four requests are the offer of CHAP, the list of algorithms, the answer to the
    // challenge, and the operational keys.
    ASSERT_EQ(target.sent.size(), 4u);
    EXPECT_EQ(target.sent[0].Keys().at("AuthMethod"), "CHAP");
    // The transit bit must stay clear, because the CHAP exchange still has to run within the
    // security stage.
    EXPECT_EQ(target.sent[0].Flags() & 0x80, 0);
    // Both algorithms are offered whatever the target will pick, with the stronger one first.
    EXPECT_EQ(target.sent[1].Pairs(), (Pairs{{"CHAP_A", "7,5"}}));
    const auto answer = target.sent[2].Keys();
    EXPECT_EQ(target.sent[2].Flags() & 0x80, 0x80);
    // The digest size also sets the length of the initiator's own challenge: 32 bytes for
    // algorithm 7 and 16 for algorithm 5.
    const size_t digest_size = c.algorithm == 7 ? 32 : 16;
    EXPECT_EQ(FromHexValue(answer.at("CHAP_R")).size(), digest_size);
    if (c.type == kChapMutual) {
      EXPECT_EQ(FromHexValue(answer.at("CHAP_C")).size(), digest_size);
      // The identifier is a single byte on the wire side of the digest, so 255 is the largest
      // value.
      EXPECT_LE(std::stoul(answer.at("CHAP_I")), 255u);
    } else {
      // One way, the answer holds just the name and the response. A third key would mean that a
      // challenge went out.
      EXPECT_EQ(answer.size(), 2u);
    }
  }
}

TEST_F(SessionTest, ChapFailures) {
  struct Case {
    const char* name;
    std::string secret;
    std::string reverse;
    EFI_STATUS status;
  };
  // A wrong secret is noticed by the target, whose refusal becomes a protocol error. A wrong
  // reverse secret is noticed by the initiator when it checks the target's response, and that
  // alone gives the security violation.
  const Case cases[] = {
      {"wrong secret", "initiator-secreT", "target-secret1", EFI_PROTOCOL_ERROR},
      {"wrong reverse secret", "initiator-secret", "target-secret2", EFI_SECURITY_VIOLATION},
      {"secret of 11", "initiator-s", "target-secret1", EFI_PROTOCOL_ERROR},
      {"reverse secret of 11", "initiator-secret", "target-secr", EFI_PROTOCOL_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTarget target;
    target.settings.chap = true;
    // For the cases of 11 characters the target is given the same short secret, so both sides
    // agree and only the length can make the login fail. "initiator-secreT" has 16 characters, so
    // there the target keeps the right secret and the mismatch counts.
    target.settings.incoming = {"initiator-user", c.secret.size() == 11 ? c.secret : "initiator-secret"};
    target.settings.outgoing = ChapAccount{"target-user", c.reverse.size() == 11 ? c.reverse : "target-secret1"};
    IscsiAttemptRecord attempt = TypicalAttempt();
    SetChap(attempt, kChapMutual, c.secret, c.reverse);
    IscsiSession session(target, attempt, kInitiatorName);
    EXPECT_STATUS(session.RunIscsiLogin(), c.status);
    EXPECT_EQ(session.State(), SessionState::kFree);
    // Exactly one disconnect: a failed login closes its connection and does not close it twice.
    EXPECT_EQ(target.disconnects, 1u);
  }
  // Twelve characters are enough.
  target.settings.chap = true;
  // From here on the fixture's own target and attempt are used, with a secret one character longer
  // than the refused ones.
  target.settings.incoming = {"initiator-user", "twelve-chars"};
  SetChap(attempt, kChapOneWay, "twelve-chars");
  EXPECT_OK(Session().RunIscsiLogin());
}

// The target's CHAP values, each out of range in its own way.
TEST_F(SessionTest, HostileChapValues) {
  // In order: an algorithm that was not offered, an identifier one past a byte, a negative one, an
  // odd number of hex digits, a challenge of 2050 digits or 1025 bytes where 1024 is the limit,
  // digits that are not hex, no identifier at all, and a number with a prefix but no digits.
  const Pairs cases[] = {
      {{"CHAP_A", "6"}, {"CHAP_I", "1"}, {"CHAP_C", "0x0102"}},
      {{"CHAP_A", "5"}, {"CHAP_I", "256"}, {"CHAP_C", "0x0102"}},
      {{"CHAP_A", "5"}, {"CHAP_I", "-1"}, {"CHAP_C", "0x0102"}},
      {{"CHAP_A", "5"}, {"CHAP_I", "1"}, {"CHAP_C", "0x012"}},
      {{"CHAP_A", "5"}, {"CHAP_I", "1"}, {"CHAP_C", "0x" + std::string(2050, 'a')}},
      {{"CHAP_A", "5"}, {"CHAP_I", "1"}, {"CHAP_C", "0x01zz"}},
      {{"CHAP_A", "5"}, {"CHAP_C", "0x0102"}},
      {{"CHAP_A", "0x"}, {"CHAP_I", "1"}, {"CHAP_C", "0x0102"}},
  };
  for (const Pairs& answer : cases) {
    ScriptedTarget target;
    target.settings.chap = true;
    // An intercept that returns false leaves the request to the target's script, and one that
    // returns true has dealt with it. The opening request therefore gets its normal answer.
    target.intercept = [&](const Pdu& request) {
      if (!request.Keys().contains("CHAP_A")) return false;
      // Starting from the target's regular response keeps the header valid, so the keys are the
      // only thing to object to.
      Pdu response = target.LoginResponseTo(request);
      response.SetKeys(answer);
      target.Reply(response);
      return true;
    };
    IscsiAttemptRecord attempt = TypicalAttempt();
    SetChap(attempt, kChapOneWay, "initiator-secret");
    IscsiSession session(target, attempt, kInitiatorName);
    // The last value is the challenge, cut to 20 characters because one of them is over two
    // thousand long.
    EXPECT_STATUS(session.RunIscsiLogin(), EFI_PROTOCOL_ERROR) << answer.back().second.substr(0, 20);
  }
}

TEST_F(SessionTest, MutualResponseOfTheWrongLengthIsRefused) {
  target.settings.chap = true;
  target.settings.incoming = {"initiator-user", "initiator-secret"};
  target.settings.outgoing = ChapAccount{"target-user", "target-secret1"};
  target.intercept = [&](const Pdu& request) {
    // Only an initiator that wants the target to authenticate sends CHAP_C, so this picks out the
    // request whose answer carries the target's proof.
    if (!request.Keys().contains("CHAP_C")) return false;
    Pdu response = target.LoginResponseTo(request);
    // The flags announce the move to the operational stage, as they would after a good proof, so
    // the initiator has to reject the proof itself.
    response.header[1] = 0x81;
    // Thirty hex digits are 15 bytes, short of either digest.
    response.SetKeys({{"CHAP_N", "target-user"}, {"CHAP_R", "0x" + std::string(30, '0')}});
    target.Reply(response);
    return true;
  };
  SetChap(attempt, kChapMutual, "initiator-secret", "target-secret1");
  // A malformed response is a protocol error. The security violation in ChapFailures is for one of
  // the right length that does not match.
  EXPECT_STATUS(Session().RunIscsiLogin(), EFI_PROTOCOL_ERROR);
}

TEST_F(SessionTest, OperationalAnswersOutOfBoundsFailTheLogin) {
  // Most of the numbers sit just past a limit: 3601 after 3600 seconds, 511 below 512, 16777216
  // after 16777215, 65536 after 65535, and level 3 after 2. A nullopt removes a key that the
  // initiator needs answered.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"HeaderDigest", "CRC32"},
      {"DataDigest", "CRC32,None"},
      {"UnknownKey", "1"},
      {"DefaultTime2Wait", "3601"},
      {"DefaultTime2Retain", "3601"},
      {"MaxRecvDataSegmentLength", "0"},
      {"MaxRecvDataSegmentLength", "511"},
      {"MaxRecvDataSegmentLength", "16777216"},
      {"MaxBurstLength", "100"},
      {"FirstBurstLength", "0x1000000"},
      {"MaxConnections", "0"},
      {"MaxOutstandingR2T", "65536"},
      {"ErrorRecoveryLevel", "3"},
      {"ImmediateData", std::nullopt},
      {"MaxBurstLength", std::nullopt},
      {"InitialR2T", std::nullopt},
  };
  for (const auto& [key, value] : cases) {
    ScriptedTarget target;
    // Each case starts from a new target's default answer and changes one key, so a failure can be
    // traced to that key.
    target.settings.operational = WithKey(target.settings.operational, key, value);
    IscsiSession session(target, TypicalAttempt(), kInitiatorName);
    EXPECT_STATUS(session.RunIscsiLogin(), EFI_PROTOCOL_ERROR) << key << " " << value.value_or("(none)");
  }
}

TEST_F(SessionTest, NegotiatedValues) {
  // Each call takes the previous result, so the changes add up in one answer.
  Pairs answer = WithKey(target.settings.operational, "DefaultTime2Wait", "0");
  // Numbers may be written in hex as well as decimal, and this one must come out as 5.
  answer = WithKey(answer, "DefaultTime2Retain", "0x5");
  answer = WithKey(answer, "MaxBurstLength", "524288");
  answer = WithKey(answer, "FirstBurstLength", "8192");
  answer = WithKey(answer, "InitialR2T", "Yes");
  answer = WithKey(answer, "ImmediateData", "No");
  // The largest value allowed, one less than the 16777216 refused in the test above.
  answer = WithKey(answer, "MaxRecvDataSegmentLength", "0xFFFFFF");
  answer = WithKey(answer, "TargetPortalGroupTag", "1");
  target.settings.operational = answer;
  ASSERT_OK(Session().RunIscsiLogin());
  const OperationalParameters& p = Session().Parameters();
  EXPECT_EQ(p.default_time2_wait, 0u);
  EXPECT_EQ(p.default_time2_retain, 5u);
  // The smaller side wins: the target answered 524288, and the result stays at 262144.
  EXPECT_EQ(p.max_burst_length, 262144u);
  // With InitialR2T on and ImmediateData off no data is sent unasked, so the target's 8192 has no
  // effect and the field keeps its 65536.
  EXPECT_EQ(p.first_burst_length, 65536u);  // Not used, so not negotiated.
  EXPECT_TRUE(p.initial_r2t);
  EXPECT_FALSE(p.immediate_data);
  EXPECT_EQ(Session().TargetMaxRecvDataSegmentLength(), 0xFFFFFFu);
}

TEST_F(SessionTest, AContinuedResponseIsReadWhole) {
  // The operational answer in two parts: the initiator asks for the rest with an empty request, and moves on only
  // when it has all of it.
  int parts = 0;
  target.intercept = [&](const Pdu& request) {
    // Takes the current stage out of the flags: 0x87 gives 1 and 0x81 gives 0. Requests of the
    // security stage go to the script.
    if ((request.Flags() >> 2 & 3) != 1) return false;
    Pdu response = target.LoginResponseTo(request);
    Pdu whole;
    whole.SetKeys(target.settings.operational);
    // Counts the operational requests: the keys, the request for the rest, and the request to move
    // on.
    switch (parts++) {
      case 0:
        // 0x40 is the continue bit and 0x04 the operational stage. The text is cut after 37 bytes
        // without regard to where a key ends, so the parts have to be joined before they are
        // parsed.
        response.header[1] = 0x40 | 0x04;
        response.data.assign(whole.data.begin(), whole.data.begin() + 37);
        break;
      case 1:
        // No continue bit ends the text, and no transit bit means that the target has not yet
        // agreed to leave the stage.
        response.header[1] = 0x04;
        response.data.assign(whole.data.begin() + 37, whole.data.end());
        break;
      default: response.header[1] = 0x80 | 0x04 | 0x03; break;
    }
    target.Reply(response);
    return true;
  };
  ASSERT_OK(Session().RunIscsiLogin());
  const std::vector<Pdu> requests = LoginRequests();
  // One security request and three operational ones, of which only the first carries keys.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(requests[2].data.empty());
  // Stage 1 with next stage 3 but without transit, as the initiator may not move on while text is
  // outstanding.
  EXPECT_EQ(requests[2].Flags(), 0x07);
  EXPECT_TRUE(requests[3].data.empty());
  EXPECT_EQ(requests[3].Flags(), 0x87);
  EXPECT_EQ(Session().TargetMaxRecvDataSegmentLength(), 8192u);
}

// Each of these targets would keep a careless initiator waiting, reading or allocating without end.
TEST_F(SessionTest, HostileLoginResponses) {
  struct Case {
    const char* name;
    std::function<void(ScriptedTarget&, const Pdu&)> answer;
    EFI_STATUS status;
    // Cases that do not set their own bound get the general limit on login requests.
    size_t most_requests = kLoginRequestLimit;
  };
  // The target is a parameter because each case runs against one made later in the loop.
  const auto respond = [](ScriptedTarget& target, const Pdu& request, uint8_t flags, std::vector<uint8_t> data) {
    Pdu response = target.LoginResponseTo(request);
    response.header[1] = flags;
    response.data = std::move(data);
    target.Reply(response);
  };
  // A silent target gives a timeout and a lost connection gives an abort. Whatever arrives but
  // breaks the rules is a protocol error.
  const Case cases[] = {
      {"endless continue bits",
       [&](ScriptedTarget& target, const Pdu& request) { respond(target, request, 0x40, {'A', '=', '1', 0}); },
       EFI_PROTOCOL_ERROR},
      {"never transits",
       [&](ScriptedTarget& target, const Pdu& request) {
         Pdu keys;
         keys.SetKeys({{"TargetPortalGroupTag", "1"}, {"AuthMethod", "None"}});
         respond(target, request, 0x00, keys.data);
       },
       EFI_PROTOCOL_ERROR},
      {"stall", [](ScriptedTarget&, const Pdu&) {}, EFI_TIMEOUT},
      {"reset", [](ScriptedTarget& target, const Pdu&) { target.Reset(); }, EFI_ABORTED},
      {"reset in mid-header",
       [](ScriptedTarget& target, const Pdu&) {
         // A header has 48 bytes. The connection ends after 20, so the initiator must not go on
         // waiting for the other 28.
         target.ReplyBytes(std::vector<uint8_t>(20, 0x23));
         target.Reset();
       },
       EFI_ABORTED},
      {"additional header",
       [](ScriptedTarget& target, const Pdu& request) {
         Pdu response = target.ResponseTo(request, 0x23);
         response.ahs.assign(4, 0);
         target.Reply(response);
       },
       EFI_PROTOCOL_ERROR},
      {"segment over 64 KiB",
       [&](ScriptedTarget& target, const Pdu& request) {
         // One byte more than 65536, refused as a single segment.
         respond(target, request, 0x40, std::vector<uint8_t>(65537, 'A'));
       },
       EFI_PROTOCOL_ERROR},
      {"text over 64 KiB in parts",
       [&](ScriptedTarget& target, const Pdu& request) {
         // Each part is within the segment limit, but the sum is not: 60000 bytes after two parts
         // and 90000 after three. That is why no more than three requests may go out.
         respond(target, request, 0x40, std::vector<uint8_t>(30000, 'A'));
       },
       EFI_PROTOCOL_ERROR, 3},
      {"unterminated text",
       [&](ScriptedTarget& target, const Pdu& request) {
         // Text keys end with a zero byte, and this one stops without it.
         respond(target, request, 0x81, {'A', 'u', 't', 'h', '=', 'N'});
       },
       EFI_PROTOCOL_ERROR},
      {"other op-code",
       [](ScriptedTarget& target, const Pdu& request) { target.Reply(target.ResponseTo(request, 0x3F)); },
       EFI_PROTOCOL_ERROR},
      {"data-in",
       [](ScriptedTarget& target, const Pdu& request) {
         Pdu data_in = target.ResponseTo(request, 0x25);
         data_in.data.assign(8, 1);
         target.Reply(data_in);
       },
       EFI_PROTOCOL_ERROR},
      {"target error",
       [&](ScriptedTarget& target, const Pdu& request) {
         Pdu response = target.LoginResponseTo(request);
         // Status class 3 reports an error on the target's side.
         response.header[36] = 3;
         target.Reply(response);
       },
       EFI_PROTOCOL_ERROR},
      {"wrong ISID",
       [](ScriptedTarget& target, const Pdu& request) {
         Pdu response = target.ResponseTo(request, 0x23);
         response.Set32(24, target.NextStatSn());
         response.header[1] = 0x81;
         target.Reply(response);
       },
       EFI_PROTOCOL_ERROR},
      {"transit and continue", [&](ScriptedTarget& target, const Pdu& request) { respond(target, request, 0xC1, {}); },
       EFI_PROTOCOL_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTarget target;
    // Every request is taken from the script, so the stalling case, which does nothing, really
    // leaves the initiator without an answer.
    target.intercept = [&](const Pdu& request) {
      c.answer(target, request);
      return true;
    };
    IscsiSession session(target, TypicalAttempt(), kInitiatorName);
    const uint64_t start = target.Now();
    EXPECT_STATUS(session.RunIscsiLogin(), c.status);
    EXPECT_LE(target.sent.size(), c.most_requests);
    EXPECT_EQ(session.State(), SessionState::kFree);
    // Time is read from the target's clock, and the initiator has to wait at least 30 seconds
    // before it gives up.
    if (c.status == EFI_TIMEOUT) EXPECT_GE(target.Now() - start, 30 * kSecond);
  }
}

TEST_F(SessionTest, AuthenticationNoneAsksAgainWhenTheTargetDoesNotMoveOn) {
  bool held = false;
  target.intercept = [&](const Pdu& request) {
    // Only the first security request is held. The repeated one gets the script's answer and the
    // login goes on.
    if (held || (request.Flags() >> 2 & 3) != 0) return false;
    held = true;
    Pdu response = target.LoginResponseTo(request);
    response.SetKeys({{"TargetPortalGroupTag", "1"}, {"AuthMethod", "None"}});
    target.Reply(response);
    return true;
  };
  ASSERT_OK(Session().RunIscsiLogin());
  const std::vector<Pdu> requests = LoginRequests();
  ASSERT_EQ(requests.size(), 3u);
  // The repeated request has no keys, since they were already answered, and asks for the transit
  // again. The third request is the operational one.
  EXPECT_TRUE(requests[1].data.empty());
  EXPECT_EQ(requests[1].Flags(), 0x81);
}

// Redirects the first login of each connection to the portal given.
void RedirectOnce(ScriptedTarget& target, std::vector<std::string> addresses, size_t times = 1) {
  // The count lives in the closure and goes on across connections, while the target is held by
  // reference and must be the one the closure is stored in.
  target.intercept = [&target, addresses, times, count = size_t{0}](const Pdu& request) mutable {
    // InitiatorName is sent only in the opening request of a login, so each connection can be
    // redirected at most once.
    if (count == times || !request.Keys().contains("InitiatorName")) return false;
    ++count;
    Pdu response = target.LoginResponseTo(request);
    // Class 1 with detail 1 says that the target has moved for now.
    response.header[36] = 1;
    response.header[37] = 1;
    Pairs pairs;
    // The same key may be repeated, one per portal. An empty list gives a redirection that names
    // no portal.
    for (const std::string& address : addresses) pairs.emplace_back("TargetAddress", address);
    response.SetKeys(pairs);
    target.Reply(response);
    return true;
  };
}

TEST_F(SessionTest, FollowsOneRedirectionAndKeepsTheAttempt) {
  // The entries are taken in order. A tag without a port, an IPv6 address for an IPv4 attempt, and
  // a port above 65535 are passed over, and the fourth entry is used.
  RedirectOnce(target, {"192.0.2.9,1", "[2001:db8::1]:3261", "198.51.100.7:99999", "198.51.100.7:3262,1"});
  const IscsiAttemptRecord before = attempt;
  ASSERT_OK(Session().RunIscsiLogin());
  ASSERT_EQ(target.connects.size(), 2u);
  EXPECT_EQ(ToVector(BytesAt(target.connects[1].address, 4)), (std::vector<uint8_t>{198, 51, 100, 7}));
  EXPECT_EQ(target.connects[1].port, 3262);
  // The portal followed must not be written into the attempt, which is compared byte for byte.
  EXPECT_EQ(ToVector(BytesOf(Session().Attempt())), ToVector(BytesOf(before)));
  // The next login starts at the attempt's own portal again.
  Session().DropIscsiSession();
  // The session is dropped and then reinitialised before it can log in again.
  Session().Reinitialise();
  target.intercept = nullptr;
  ASSERT_OK(Session().RunIscsiLogin());
  EXPECT_EQ(target.connects.back().port, 3260);
  EXPECT_EQ(target.connects.back().address[3], 10);
}

TEST_F(SessionTest, RedirectionsByHostNameAndOverIpv6) {
  target.host_names["target.test"] = {198, 51, 100, 8};
  RedirectOnce(target, {"target.test:3263"});
  ASSERT_OK(Session().RunIscsiLogin());
  EXPECT_EQ(target.connects.back().address[3], 8);
  EXPECT_EQ(target.connects.back().port, 3263);

  ScriptedTarget target6;
  IscsiAttemptRecord attempt6 = TypicalAttempt();
  attempt6.ip_mode = kIpModeIpv6;
  // For an IPv6 attempt it is the IPv4 entry that is passed over.
  RedirectOnce(target6, {"198.51.100.7", "[fe80::1]:3261"});
  IscsiSession session6(target6, attempt6, kInitiatorName);
  ASSERT_OK(session6.RunIscsiLogin());
  EXPECT_TRUE(target6.connects.back().ipv6);
  EXPECT_EQ(target6.connects.back().address[0], 0xFE);
  EXPECT_EQ(target6.connects.back().address[15], 1);
  EXPECT_EQ(target6.connects.back().port, 3261);
}

TEST_F(SessionTest, RedirectionFailures) {
  struct Case {
    std::vector<std::string> addresses;
    size_t times;
    EFI_STATUS status;
  };
  // With times set to 2 the login on the new connection is redirected as well, and following it
  // could go on forever. The other statuses tell apart a list without a usable entry, a bad host
  // name, a failed lookup and an empty answer.
  const Case cases[] = {
      {{"198.51.100.7"}, 2, EFI_PROTOCOL_ERROR},            // A second redirection.
      {{"192.0.2.9,1", "[::1"}, 1, EFI_NOT_FOUND},          // Nothing to follow.
      {{std::string(255, 'h')}, 1, EFI_INVALID_PARAMETER},  // A host name too long.
      {{"unknown.test"}, 1, EFI_OUT_OF_RESOURCES},          // Not found by the lookup.
      {{}, 1, EFI_PROTOCOL_ERROR},                          // No segment at all.
  };
  for (const Case& c : cases) {
    ScriptedTarget target;
    RedirectOnce(target, c.addresses, c.times);
    IscsiSession session(target, TypicalAttempt(), kInitiatorName);
    // An empty list has no first address to print, hence the check.
    EXPECT_STATUS(session.RunIscsiLogin(), c.status) << (c.addresses.empty() ? "" : c.addresses[0].substr(0, 16));
  }
}

TEST_F(SessionTest, ConnectsThatTimeOutAreRetried) {
  attempt.connect_retry_count = 2;
  // Each connect takes one outcome from the list, and connects succeed once it is used up. Two
  // retries make three connects, so three timeouts exhaust them.
  target.connect_outcomes = {EFI_TIMEOUT, EFI_TIMEOUT, EFI_TIMEOUT};
  EXPECT_STATUS(Session().RunIscsiLogin(), EFI_TIMEOUT);
  EXPECT_EQ(target.connects.size(), 3u);

  ScriptedTarget second;
  // Two timeouts leave the last retry, which succeeds.
  second.connect_outcomes = {EFI_TIMEOUT, EFI_TIMEOUT};
  IscsiSession session(second, attempt, kInitiatorName);
  EXPECT_OK(session.RunIscsiLogin());
  EXPECT_EQ(second.connects.size(), 3u);

  ScriptedTarget refused;
  // Retries are for timeouts alone. Any other failure, here a refusal, is returned after one
  // connect although the attempt allows two retries.
  refused.connect_outcomes = {EFI_ACCESS_DENIED};
  IscsiSession refused_session(refused, attempt, kInitiatorName);
  EXPECT_STATUS(refused_session.RunIscsiLogin(), EFI_ACCESS_DENIED);
  EXPECT_EQ(refused.connects.size(), 1u);
}

TEST_F(SessionTest, AFirstResponseMustExpectTheFirstCommand) {
  target.intercept = [&](const Pdu& request) {
    Pdu response = target.LoginResponseTo(request);
    // Offset 28 of a response is the command number the target expects. The login started at 1, so
    // 7 cannot be right.
    response.Set32(28, 7);
    response.SetKeys({{"TargetPortalGroupTag", "1"}, {"AuthMethod", "None"}});
    // Everything else in the response is in order, which leaves the number as the only reason to
    // refuse it.
    response.header[1] = 0x81;
    target.Reply(response);
    return true;
  };
  EXPECT_STATUS(Session().RunIscsiLogin(), EFI_PROTOCOL_ERROR);
}

}  // namespace
}  // namespace lumvo::tests
