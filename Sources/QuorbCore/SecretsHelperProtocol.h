#pragma once

// How Quorb and its secret store helper (quorb-secrets, SecretsHelper/) talk.
//
//   quorb-secrets read|write|remove <service> <key>
//
// The secret to write comes whole on standard input (nothing else does). The helper answers on
// standard output, one word a line: "prompt" each time the store asks the user something (before
// the answer), then exactly one answer: "ok" (a reading: "ok " and the secret's UTF-8 bytes in
// base64), "not-found", "declined" (the user said no to the store's prompt) or "failed". It ends
// right after the answer.
namespace quorb::SecretsHelperProtocol {

inline constexpr auto program = "quorb-secrets";

inline constexpr auto read = "read";
inline constexpr auto write = "write";
inline constexpr auto remove = "remove";

inline constexpr auto prompt = "prompt";
inline constexpr auto ok = "ok";
inline constexpr auto notFound = "not-found";
inline constexpr auto declined = "declined";
inline constexpr auto failed = "failed";

// Nothing that long is a session token; the helper reads no more, and Quorb no more of its output.
inline constexpr long long maxSecretBytes = 64 * 1024;

} // namespace quorb::SecretsHelperProtocol
