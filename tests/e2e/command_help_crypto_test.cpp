// The help of the encryption and signature commands: key selection first, then each command's own flags.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// encrypt and decrypt: no flag is required and none has a default.
TEST_F(CommandHelp, EncryptDecrypt) {
  // The two tables mirror each other, but some rows change sides. The inline data is -p,
  // --plaintext for encrypt and -c, --ciphertext for decrypt, and -F means --input-format in the
  // first and --output-format in the second. Without --out, encrypt prints base64 and decrypt
  // prints text, which is why the --out rows differ. Both -X rows state one rule from either end:
  // a context given to encrypt has to be given again to decrypt, so a change to one text usually
  // concerns the other. Neither data row is starred, since a file named with --in can take its
  // place.
  ExpectHelp({
      {{"encrypt"},
       R"h(Encrypts plaintext into ciphertext by using an AES key

Options:

  -k, --key-name                   The name of the key to use in the encryption process
  -d, --display-id                 The display id of the key to use in the encryption process
  -I, --item-id                    The item id of the key to use in the encryption process
  -v, --version                    key version (relevant only for classic key)
  -i, --in                         Path to the input file
  -o, --out                        Path to the output file. If not provided, the output will be printed as base64
  -p, --plaintext                  Data to be encrypted, if a file was not provided
  -X, --encryption-context         name-value pair that specifies the encryption context to be used for authenticated encryption. If used here, the same value must be supplied to the decrypt command or decryption will fail
  -F, --input-format               Select default assumed format for any plaintext input. Currently supported options: [base64]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"decrypt"},
       R"h(Decrypts ciphertext into plaintext by using an AES key

Options:

  -k, --key-name                   The name of the key to use in the decryption process
  -d, --display-id                 The display id of the key to use in the decryption process
  -I, --item-id                    The item id of the key to use in the decryption process
  -v, --version                    key version (relevant only for classic key)
  -i, --in                         Path to the file to be decrypted (base64 encoded)
  -o, --out                        Path to the output file. If not provided, the output will be printed as text.
  -c, --ciphertext                 Ciphertext to be decrypted in base64 encoded format, if a file was not provided
  -X, --encryption-context         The encryption context. If this was specified in the encrypt command, it must be specified here or the decryption operation will fail
  -F, --output-format              If specified, the output will be formatted accordingly. options: [base64]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// RSA: the required message or ciphertext, sha-256 by default; the verifications take the signature.
TEST_F(CommandHelp, Rsa) {
  // A star marks a required flag and takes the last blank of the gap, so the description keeps its
  // column: --plaintext is 11 characters, then come 17 spaces and the star, and the text starts at
  // 29 as in the unstarred rows. The version row differs by command: encrypt-pkcs1 has none,
  // decrypt-pkcs1 has -v for classic keys, and the sign and verify commands list --version without
  // a letter. Each verification repeats the rows of its signing command and adds the starred
  // --signature. The PKCS#1 pair offers --input-format for the message, while the PSS pair has no
  // such row and asks for base64 in the message text.
  ExpectHelp({
      {{"encrypt-pkcs1"},
       R"h(Encrypts the given message with RSA and the padding scheme from PKCS#1 v1.5

Options:

  -k, --key-name                   The name of the key to use in the encryption process
  -d, --display-id                 The display id of the key to use in the encryption process
  -I, --item-id                    The item id of the key to use in the encryption process
  -p, --plaintext                 *Data to be encrypted
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"decrypt-pkcs1"},
       R"h(Decrypts a plaintext using RSA and the padding scheme from PKCS#1 v1.5

Options:

  -k, --key-name                   The name of the key to use in the decryption process
  -d, --display-id                 The display id of the key to use in the decryption process
  -I, --item-id                    The item id of the key to use in the decryption process
  -v, --version                    key version (relevant only for classic key)
  -c, --ciphertext                *Ciphertext to be decrypted in base64 encoded format
  -F, --output-format              If specified, the output will be formatted accordingly. options: [base64]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"sign-pkcs1"},
       R"h(Calculates the signature of hashed using RSASSA-PKCS1-V1_5-SIGN from RSA PKCS#1 v1.5

Options:

  -k, --key-name                   The name of the RSA key to use in the signing process
  -d, --display-id                 The display id of the key to use in the signing process
  -I, --item-id                    The item id of the key to use in the signing process
      --version                    The version of the key to use for signing
  -f, --hash-function[=sha-256]    Hash function [sha-256,sha-384,sha-512]
  -m, --message                   *The message to be signed
      --prehashed                  Markes that the message is already hashed
  -F, --input-format               Select default assumed format for the message input. Currently supported options: [base64]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"verify-pkcs1"},
       R"h(Verifies an RSA PKCS#1 v1.5 signature

Options:

  -k, --key-name                   The name of the RSA key to use in the verification process
  -d, --display-id                 The display id of the key to use in the verification process
  -I, --item-id                    The item id of the key to use in the verification process
      --version                    The version of the key to use for verification
  -f, --hash-function[=sha-256]    Hash function [sha-256,sha-384,sha-512]
  -m, --message                   *The message to be verified
      --prehashed                  Markes that the message is already hashed
  -s, --signature                 *The message's signature
  -F, --input-format               Select default assumed format for the message input. Currently supported options: [base64]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"sign-rsassa-pss"},
       R"h(Calculates the signature of a given message using rsassa-pss

Options:

  -k, --key-name                   The name of the RSA key to use for the signing process
  -d, --display-id                 The display id of the RSA key to use for the signing process
  -I, --item-id                    The item id of the RSA key to use for the signing process
      --version                    The version of the key to use for signing
  -f, --hash-function[=sha-256]    Hash function [sha-256,sha-384,sha-512]
  -m, --message                   *The input message to sign in a base64 format
      --prehashed                  Markes that the message is already hashed
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"verify-rsassa-pss"},
       R"h(Verifies an rsassa-pss signature

Options:

  -k, --key-name                   The name of the RSA key to use for the verification process
  -d, --display-id                 The display id of the RSA key to use for the verification process
  -I, --item-id                    The item id of the RSA key to use for the verification process
      --version                    The version of the key to use for verification
  -f, --hash-function[=sha-256]    Hash function [sha-256,sha-384,sha-512]
  -m, --message                   *The input message to verify in a base64 format
      --prehashed                  Markes that the message is already hashed
  -s, --signature                 *The message's signature
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// ECDSA: the key-selection texts name the EC key; only the signing takes --accessibility.
TEST_F(CommandHelp, Ecdsa) {
  // There is no --hash-function row, unlike in the RSA signatures, because the summaries tie the
  // sha algorithm to the key size and leave nothing to choose. There is no --input-format row
  // either: the message texts ask for base64. As --message is starred in both commands, a
  // verification needs two values, the message and its signature, while a signing needs one. The
  // default in --accessibility[=regular] makes that flag 25 characters, one less than
  // --no-creds-cleanup[=false], so the extra row leaves the descriptions at the same column in
  // both tables. A default two characters longer would move those of sign-ecdsa.
  ExpectHelp({
      {{"sign-ecdsa"},
       R"h(Calculates the signature of a given message using ECDSA and a sha hash algorithm matching the key size

Options:

  -k, --key-name                   The name of the EC key to use for the signing process
  -d, --display-id                 The display id of the EC key to use for the signing process
  -I, --item-id                    The item id of the key EC to use for the signing process
      --version                    The version of the key to use for signing
  -m, --message                   *The input message to sign in a base64 format
      --prehashed                  Markes that the message is already hashed
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"verify-ecdsa"},
       R"h(Verifies an ECDSA signature using a sha hash algorithm matching the key size

Options:

  -k, --key-name                   The name of the EC key to use for the verification process
  -d, --display-id                 The display id of the key EC to use for the verification process
  -I, --item-id                    The item id of the EC key to use for the verification process
      --version                    The version of the key to use for verification
  -m, --message                   *The message to be verified in a base64 format
      --prehashed                  Markes that the message is already hashed
  -s, --signature                 *The message's signature
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// GPG: sign and verify select the key with the encryption texts.
TEST_F(CommandHelp, Gpg) {
  // Letters change meaning between these commands: -p is --plaintext in encrypt-gpg but
  // --passphrase in the other three, and -F is --input-format in encrypt-gpg but --output-format
  // in decrypt-gpg, where the input format takes -N instead. That -N flag is also the one that
  // shows a default outside the common rows, base64 with raw as the alternative. The -F row of
  // encrypt-gpg ends with a space that belongs to the expected text and must survive editing. Only
  // the signature commands have a starred row: --message for sign-gpg and --signature for
  // verify-gpg, which lists no message flag. Neither of them has a --version row.
  ExpectHelp({
      {{"encrypt-gpg"},
       R"h(Encrypts the given message with GPG using an RSA key

Options:

  -k, --key-name                   The name of the key to use in the encryption process
  -d, --display-id                 The display id of the key to use in the encryption process
  -I, --item-id                    The item id of the key to use in the encryption process
  -v, --version                    key version (relevant only for classic key)
  -i, --in                         Path to the file to be encrypted in base64 format
  -p, --plaintext                  Data to be encrypted
  -F, --input-format               If specified, the plaintext input is assumed to be formatted accordingly. Current supported options: [base64] 
  -o, --out                        Path to the output file. If not provided, the output will be printed as base64
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"decrypt-gpg"},
       R"h(Decrypts the given GPG message using an RSA key

Options:

  -k, --key-name                   The name of the key to use in the decryption process
  -d, --display-id                 The display id of the key to use in the decryption process
  -I, --item-id                    The item id of the key to use in the decryption process
  -v, --version                    key version (relevant only for classic key)
  -i, --in                         Path to the file to be decrypted
  -c, --ciphertext                 Ciphertext to be decrypted
  -N, --input-format[=base64]      Select default assumed format for the ciphertext. Currently supported options: [base64,raw]
  -p, --passphrase                 passphrase to decrypt the message
  -F, --output-format              If specified, the output will be formatted accordingly. options: [base64]
  -o, --out                        Path to the output file. If not provided, the output will be printed as text.
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"sign-gpg"},
       R"h(Calculates the signature of a message using GPG from an RSA key

Options:

  -k, --key-name                   The name of the key to use in the encryption process
  -d, --display-id                 The display id of the key to use in the encryption process
  -I, --item-id                    The item id of the key to use in the encryption process
  -m, --message                   *The message to be signed in base64 format
  -p, --passphrase                 passphrase to decrypt the message
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"verify-gpg"},
       R"h(Verifies an GPG based on RSA signature

Options:

  -k, --key-name                   The name of the key to use in the encryption process
  -d, --display-id                 The display id of the key to use in the encryption process
  -I, --item-id                    The item id of the key to use in the encryption process
  -s, --signature                 *The message's signature in base64 format
  -p, --passphrase                 passphrase to decrypt the message
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The batch forms take their items inline or from a file.
TEST_F(CommandHelp, Batches) {
  // The four tables have the same rows and differ only in the summary, which names AES classic
  // keys for the first pair and tokenizers for the second. Each block still spells out its full
  // text, so a new wording for a batch flag or a common flag has to be entered four times here.
  // Neither --batch-data nor --batch-data-file-path is starred, because either one can supply the
  // items and so neither can be required by itself. The file flag is 22 characters, below the 26
  // of --no-creds-cleanup[=false], which therefore sets the column, as in the other encryption and
  // signature tables.
  ExpectHelp({
      {{"encrypt-batch"},
       R"h(Encrypts a batch of plaintext using AES classic keys

Options:

      --batch-data                 Batch data in json array format
      --batch-data-file-path       Path to the file to the batch data
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"decrypt-batch"},
       R"h(Decrypts a batch of ciphertext using AES classic keys

Options:

      --batch-data                 Batch data in json array format
      --batch-data-file-path       Path to the file to the batch data
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"tokenize-batch"},
       R"h(Encrypts a batch of plaintext using tokenizers

Options:

      --batch-data                 Batch data in json array format
      --batch-data-file-path       Path to the file to the batch data
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"detokenize-batch"},
       R"h(Decryptes a batch of plaintext using tokenizers

Options:

      --batch-data                 Batch data in json array format
      --batch-data-file-path       Path to the file to the batch data
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
