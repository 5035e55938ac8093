/*
 * Hashes and checks passwords with bcrypt and derives key bytes with bcrypt_pbkdf, both on the
 * same Blowfish core. Either way a State starts from the pi tables, Expand mixes in salt and key
 * once, many unsalted expansions follow, and a fixed text is then encrypted 64 times with the
 * result. GenerateFromPassword draws a salt and calls HashWithSalt; CompareHashAndPassword takes
 * cost and salt out of the stored text, calls HashWithSalt again and compares the ends. The
 * working state lives on the stack, so calls share nothing but constant tables.
 */
#include "infra/crypto_ex/bcrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <initializer_list>
#include <cstring>
#include <vector>

namespace morvelin::crypto_ex::bcrypt {

namespace {

// The first 8336 hexadecimal digits of the fractional part of pi, as 32-bit
// words: the initial Blowfish state (18 subkeys, then four 256-entry boxes).
constexpr uint32_t kPiP[18] = {
    0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344, 0xa4093822, 0x299f31d0,
    0x082efa98, 0xec4e6c89, 0x452821e6, 0x38d01377, 0xbe5466cf, 0x34e90c6c,
    0xc0ac29b7, 0xc97c50dd, 0x3f84d5b5, 0xb5470917, 0x9216d5d9, 0x8979fb1b,
};

// Box order matters, because F picks the box by byte position. A single changed word would change
// the computed hashes, and stored ones would stop matching.
constexpr uint32_t kPiS[4][256] = {
    {
        0xd1310ba6, 0x98dfb5ac, 0x2ffd72db, 0xd01adfb7, 0xb8e1afed, 0x6a267e96, 0xba7c9045, 0xf12c7f99,
        0x24a19947, 0xb3916cf7, 0x0801f2e2, 0x858efc16, 0x636920d8, 0x71574e69, 0xa458fea3, 0xf4933d7e,
        0x0d95748f, 0x728eb658, 0x718bcd58, 0x82154aee, 0x7b54a41d, 0xc25a59b5, 0x9c30d539, 0x2af26013,
        0xc5d1b023, 0x286085f0, 0xca417918, 0xb8db38ef, 0x8e79dcb0, 0x603a180e, 0x6c9e0e8b, 0xb01e8a3e,
        0xd71577c1, 0xbd314b27, 0x78af2fda, 0x55605c60, 0xe65525f3, 0xaa55ab94, 0x57489862, 0x63e81440,
        0x55ca396a, 0x2aab10b6, 0xb4cc5c34, 0x1141e8ce, 0xa15486af, 0x7c72e993, 0xb3ee1411, 0x636fbc2a,
        0x2ba9c55d, 0x741831f6, 0xce5c3e16, 0x9b87931e, 0xafd6ba33, 0x6c24cf5c, 0x7a325381, 0x28958677,
        0x3b8f4898, 0x6b4bb9af, 0xc4bfe81b, 0x66282193, 0x61d809cc, 0xfb21a991, 0x487cac60, 0x5dec8032,
        0xef845d5d, 0xe98575b1, 0xdc262302, 0xeb651b88, 0x23893e81, 0xd396acc5, 0x0f6d6ff3, 0x83f44239,
        0x2e0b4482, 0xa4842004, 0x69c8f04a, 0x9e1f9b5e, 0x21c66842, 0xf6e96c9a, 0x670c9c61, 0xabd388f0,
        0x6a51a0d2, 0xd8542f68, 0x960fa728, 0xab5133a3, 0x6eef0b6c, 0x137a3be4, 0xba3bf050, 0x7efb2a98,
        0xa1f1651d, 0x39af0176, 0x66ca593e, 0x82430e88, 0x8cee8619, 0x456f9fb4, 0x7d84a5c3, 0x3b8b5ebe,
        0xe06f75d8, 0x85c12073, 0x401a449f, 0x56c16aa6, 0x4ed3aa62, 0x363f7706, 0x1bfedf72, 0x429b023d,
        0x37d0d724, 0xd00a1248, 0xdb0fead3, 0x49f1c09b, 0x075372c9, 0x80991b7b, 0x25d479d8, 0xf6e8def7,
        0xe3fe501a, 0xb6794c3b, 0x976ce0bd, 0x04c006ba, 0xc1a94fb6, 0x409f60c4, 0x5e5c9ec2, 0x196a2463,
        0x68fb6faf, 0x3e6c53b5, 0x1339b2eb, 0x3b52ec6f, 0x6dfc511f, 0x9b30952c, 0xcc814544, 0xaf5ebd09,
        0xbee3d004, 0xde334afd, 0x660f2807, 0x192e4bb3, 0xc0cba857, 0x45c8740f, 0xd20b5f39, 0xb9d3fbdb,
        0x5579c0bd, 0x1a60320a, 0xd6a100c6, 0x402c7279, 0x679f25fe, 0xfb1fa3cc, 0x8ea5e9f8, 0xdb3222f8,
        0x3c7516df, 0xfd616b15, 0x2f501ec8, 0xad0552ab, 0x323db5fa, 0xfd238760, 0x53317b48, 0x3e00df82,
        0x9e5c57bb, 0xca6f8ca0, 0x1a87562e, 0xdf1769db, 0xd542a8f6, 0x287effc3, 0xac6732c6, 0x8c4f5573,
        0x695b27b0, 0xbbca58c8, 0xe1ffa35d, 0xb8f011a0, 0x10fa3d98, 0xfd2183b8, 0x4afcb56c, 0x2dd1d35b,
        0x9a53e479, 0xb6f84565, 0xd28e49bc, 0x4bfb9790, 0xe1ddf2da, 0xa4cb7e33, 0x62fb1341, 0xcee4c6e8,
        0xef20cada, 0x36774c01, 0xd07e9efe, 0x2bf11fb4, 0x95dbda4d, 0xae909198, 0xeaad8e71, 0x6b93d5a0,
        0xd08ed1d0, 0xafc725e0, 0x8e3c5b2f, 0x8e7594b7, 0x8ff6e2fb, 0xf2122b64, 0x8888b812, 0x900df01c,
        0x4fad5ea0, 0x688fc31c, 0xd1cff191, 0xb3a8c1ad, 0x2f2f2218, 0xbe0e1777, 0xea752dfe, 0x8b021fa1,
        0xe5a0cc0f, 0xb56f74e8, 0x18acf3d6, 0xce89e299, 0xb4a84fe0, 0xfd13e0b7, 0x7cc43b81, 0xd2ada8d9,
        0x165fa266, 0x80957705, 0x93cc7314, 0x211a1477, 0xe6ad2065, 0x77b5fa86, 0xc75442f5, 0xfb9d35cf,
        0xebcdaf0c, 0x7b3e89a0, 0xd6411bd3, 0xae1e7e49, 0x00250e2d, 0x2071b35e, 0x226800bb, 0x57b8e0af,
        0x2464369b, 0xf009b91e, 0x5563911d, 0x59dfa6aa, 0x78c14389, 0xd95a537f, 0x207d5ba2, 0x02e5b9c5,
        0x83260376, 0x6295cfa9, 0x11c81968, 0x4e734a41, 0xb3472dca, 0x7b14a94a, 0x1b510052, 0x9a532915,
        0xd60f573f, 0xbc9bc6e4, 0x2b60a476, 0x81e67400, 0x08ba6fb5, 0x571be91f, 0xf296ec6b, 0x2a0dd915,
        0xb6636521, 0xe7b9f9b6, 0xff34052e, 0xc5855664, 0x53b02d5d, 0xa99f8fa1, 0x08ba4799, 0x6e85076a,
    },
    {
        0x4b7a70e9, 0xb5b32944, 0xdb75092e, 0xc4192623, 0xad6ea6b0, 0x49a7df7d, 0x9cee60b8, 0x8fedb266,
        0xecaa8c71, 0x699a17ff, 0x5664526c, 0xc2b19ee1, 0x193602a5, 0x75094c29, 0xa0591340, 0xe4183a3e,
        0x3f54989a, 0x5b429d65, 0x6b8fe4d6, 0x99f73fd6, 0xa1d29c07, 0xefe830f5, 0x4d2d38e6, 0xf0255dc1,
        0x4cdd2086, 0x8470eb26, 0x6382e9c6, 0x021ecc5e, 0x09686b3f, 0x3ebaefc9, 0x3c971814, 0x6b6a70a1,
        0x687f3584, 0x52a0e286, 0xb79c5305, 0xaa500737, 0x3e07841c, 0x7fdeae5c, 0x8e7d44ec, 0x5716f2b8,
        0xb03ada37, 0xf0500c0d, 0xf01c1f04, 0x0200b3ff, 0xae0cf51a, 0x3cb574b2, 0x25837a58, 0xdc0921bd,
        0xd19113f9, 0x7ca92ff6, 0x94324773, 0x22f54701, 0x3ae5e581, 0x37c2dadc, 0xc8b57634, 0x9af3dda7,
        0xa9446146, 0x0fd0030e, 0xecc8c73e, 0xa4751e41, 0xe238cd99, 0x3bea0e2f, 0x3280bba1, 0x183eb331,
        0x4e548b38, 0x4f6db908, 0x6f420d03, 0xf60a04bf, 0x2cb81290, 0x24977c79, 0x5679b072, 0xbcaf89af,
        0xde9a771f, 0xd9930810, 0xb38bae12, 0xdccf3f2e, 0x5512721f, 0x2e6b7124, 0x501adde6, 0x9f84cd87,
        0x7a584718, 0x7408da17, 0xbc9f9abc, 0xe94b7d8c, 0xec7aec3a, 0xdb851dfa, 0x63094366, 0xc464c3d2,
        0xef1c1847, 0x3215d908, 0xdd433b37, 0x24c2ba16, 0x12a14d43, 0x2a65c451, 0x50940002, 0x133ae4dd,
        0x71dff89e, 0x10314e55, 0x81ac77d6, 0x5f11199b, 0x043556f1, 0xd7a3c76b, 0x3c11183b, 0x5924a509,
        0xf28fe6ed, 0x97f1fbfa, 0x9ebabf2c, 0x1e153c6e, 0x86e34570, 0xeae96fb1, 0x860e5e0a, 0x5a3e2ab3,
        0x771fe71c, 0x4e3d06fa, 0x2965dcb9, 0x99e71d0f, 0x803e89d6, 0x5266c825, 0x2e4cc978, 0x9c10b36a,
        0xc6150eba, 0x94e2ea78, 0xa5fc3c53, 0x1e0a2df4, 0xf2f74ea7, 0x361d2b3d, 0x1939260f, 0x19c27960,
        0x5223a708, 0xf71312b6, 0xebadfe6e, 0xeac31f66, 0xe3bc4595, 0xa67bc883, 0xb17f37d1, 0x018cff28,
        0xc332ddef, 0xbe6c5aa5, 0x65582185, 0x68ab9802, 0xeecea50f, 0xdb2f953b, 0x2aef7dad, 0x5b6e2f84,
        0x1521b628, 0x29076170, 0xecdd4775, 0x619f1510, 0x13cca830, 0xeb61bd96, 0x0334fe1e, 0xaa0363cf,
        0xb5735c90, 0x4c70a239, 0xd59e9e0b, 0xcbaade14, 0xeecc86bc, 0x60622ca7, 0x9cab5cab, 0xb2f3846e,
        0x648b1eaf, 0x19bdf0ca, 0xa02369b9, 0x655abb50, 0x40685a32, 0x3c2ab4b3, 0x319ee9d5, 0xc021b8f7,
        0x9b540b19, 0x875fa099, 0x95f7997e, 0x623d7da8, 0xf837889a, 0x97e32d77, 0x11ed935f, 0x16681281,
        0x0e358829, 0xc7e61fd6, 0x96dedfa1, 0x7858ba99, 0x57f584a5, 0x1b227263, 0x9b83c3ff, 0x1ac24696,
        0xcdb30aeb, 0x532e3054, 0x8fd948e4, 0x6dbc3128, 0x58ebf2ef, 0x34c6ffea, 0xfe28ed61, 0xee7c3c73,
        0x5d4a14d9, 0xe864b7e3, 0x42105d14, 0x203e13e0, 0x45eee2b6, 0xa3aaabea, 0xdb6c4f15, 0xfacb4fd0,
        0xc742f442, 0xef6abbb5, 0x654f3b1d, 0x41cd2105, 0xd81e799e, 0x86854dc7, 0xe44b476a, 0x3d816250,
        0xcf62a1f2, 0x5b8d2646, 0xfc8883a0, 0xc1c7b6a3, 0x7f1524c3, 0x69cb7492, 0x47848a0b, 0x5692b285,
        0x095bbf00, 0xad19489d, 0x1462b174, 0x23820e00, 0x58428d2a, 0x0c55f5ea, 0x1dadf43e, 0x233f7061,
        0x3372f092, 0x8d937e41, 0xd65fecf1, 0x6c223bdb, 0x7cde3759, 0xcbee7460, 0x4085f2a7, 0xce77326e,
        0xa6078084, 0x19f8509e, 0xe8efd855, 0x61d99735, 0xa969a7aa, 0xc50c06c2, 0x5a04abfc, 0x800bcadc,
        0x9e447a2e, 0xc3453484, 0xfdd56705, 0x0e1e9ec9, 0xdb73dbd3, 0x105588cd, 0x675fda79, 0xe3674340,
        0xc5c43465, 0x713e38d8, 0x3d28f89e, 0xf16dff20, 0x153e21e7, 0x8fb03d4a, 0xe6e39f2b, 0xdb83adf7,
    },
    {
        0xe93d5a68, 0x948140f7, 0xf64c261c, 0x94692934, 0x411520f7, 0x7602d4f7, 0xbcf46b2e, 0xd4a20068,
        0xd4082471, 0x3320f46a, 0x43b7d4b7, 0x500061af, 0x1e39f62e, 0x97244546, 0x14214f74, 0xbf8b8840,
        0x4d95fc1d, 0x96b591af, 0x70f4ddd3, 0x66a02f45, 0xbfbc09ec, 0x03bd9785, 0x7fac6dd0, 0x31cb8504,
        0x96eb27b3, 0x55fd3941, 0xda2547e6, 0xabca0a9a, 0x28507825, 0x530429f4, 0x0a2c86da, 0xe9b66dfb,
        0x68dc1462, 0xd7486900, 0x680ec0a4, 0x27a18dee, 0x4f3ffea2, 0xe887ad8c, 0xb58ce006, 0x7af4d6b6,
        0xaace1e7c, 0xd3375fec, 0xce78a399, 0x406b2a42, 0x20fe9e35, 0xd9f385b9, 0xee39d7ab, 0x3b124e8b,
        0x1dc9faf7, 0x4b6d1856, 0x26a36631, 0xeae397b2, 0x3a6efa74, 0xdd5b4332, 0x6841e7f7, 0xca7820fb,
        0xfb0af54e, 0xd8feb397, 0x454056ac, 0xba489527, 0x55533a3a, 0x20838d87, 0xfe6ba9b7, 0xd096954b,
        0x55a867bc, 0xa1159a58, 0xcca92963, 0x99e1db33, 0xa62a4a56, 0x3f3125f9, 0x5ef47e1c, 0x9029317c,
        0xfdf8e802, 0x04272f70, 0x80bb155c, 0x05282ce3, 0x95c11548, 0xe4c66d22, 0x48c1133f, 0xc70f86dc,
        0x07f9c9ee, 0x41041f0f, 0x404779a4, 0x5d886e17, 0x325f51eb, 0xd59bc0d1, 0xf2bcc18f, 0x41113564,
        0x257b7834, 0x602a9c60, 0xdff8e8a3, 0x1f636c1b, 0x0e12b4c2, 0x02e1329e, 0xaf664fd1, 0xcad18115,
        0x6b2395e0, 0x333e92e1, 0x3b240b62, 0xeebeb922, 0x85b2a20e, 0xe6ba0d99, 0xde720c8c, 0x2da2f728,
        0xd0127845, 0x95b794fd, 0x647d0862, 0xe7ccf5f0, 0x5449a36f, 0x877d48fa, 0xc39dfd27, 0xf33e8d1e,
        0x0a476341, 0x992eff74, 0x3a6f6eab, 0xf4f8fd37, 0xa812dc60, 0xa1ebddf8, 0x991be14c, 0xdb6e6b0d,
        0xc67b5510, 0x6d672c37, 0x2765d43b, 0xdcd0e804, 0xf1290dc7, 0xcc00ffa3, 0xb5390f92, 0x690fed0b,
        0x667b9ffb, 0xcedb7d9c, 0xa091cf0b, 0xd9155ea3, 0xbb132f88, 0x515bad24, 0x7b9479bf, 0x763bd6eb,
        0x37392eb3, 0xcc115979, 0x8026e297, 0xf42e312d, 0x6842ada7, 0xc66a2b3b, 0x12754ccc, 0x782ef11c,
        0x6a124237, 0xb79251e7, 0x06a1bbe6, 0x4bfb6350, 0x1a6b1018, 0x11caedfa, 0x3d25bdd8, 0xe2e1c3c9,
        0x44421659, 0x0a121386, 0xd90cec6e, 0xd5abea2a, 0x64af674e, 0xda86a85f, 0xbebfe988, 0x64e4c3fe,
        0x9dbc8057, 0xf0f7c086, 0x60787bf8, 0x6003604d, 0xd1fd8346, 0xf6381fb0, 0x7745ae04, 0xd736fccc,
        0x83426b33, 0xf01eab71, 0xb0804187, 0x3c005e5f, 0x77a057be, 0xbde8ae24, 0x55464299, 0xbf582e61,
        0x4e58f48f, 0xf2ddfda2, 0xf474ef38, 0x8789bdc2, 0x5366f9c3, 0xc8b38e74, 0xb475f255, 0x46fcd9b9,
        0x7aeb2661, 0x8b1ddf84, 0x846a0e79, 0x915f95e2, 0x466e598e, 0x20b45770, 0x8cd55591, 0xc902de4c,
        0xb90bace1, 0xbb8205d0, 0x11a86248, 0x7574a99e, 0xb77f19b6, 0xe0a9dc09, 0x662d09a1, 0xc4324633,
        0xe85a1f02, 0x09f0be8c, 0x4a99a025, 0x1d6efe10, 0x1ab93d1d, 0x0ba5a4df, 0xa186f20f, 0x2868f169,
        0xdcb7da83, 0x573906fe, 0xa1e2ce9b, 0x4fcd7f52, 0x50115e01, 0xa70683fa, 0xa002b5c4, 0x0de6d027,
        0x9af88c27, 0x773f8641, 0xc3604c06, 0x61a806b5, 0xf0177a28, 0xc0f586e0, 0x006058aa, 0x30dc7d62,
        0x11e69ed7, 0x2338ea63, 0x53c2dd94, 0xc2c21634, 0xbbcbee56, 0x90bcb6de, 0xebfc7da1, 0xce591d76,
        0x6f05e409, 0x4b7c0188, 0x39720a3d, 0x7c927c24, 0x86e3725f, 0x724d9db9, 0x1ac15bb4, 0xd39eb8fc,
        0xed545578, 0x08fca5b5, 0xd83d7cd3, 0x4dad0fc4, 0x1e50ef5e, 0xb161e6f8, 0xa28514d9, 0x6c51133c,
        0x6fd5c7e7, 0x56e14ec4, 0x362abfce, 0xddc6c837, 0xd79a3234, 0x92638212, 0x670efa8e, 0x406000e0,
    },
    {
        0x3a39ce37, 0xd3faf5cf, 0xabc27737, 0x5ac52d1b, 0x5cb0679e, 0x4fa33742, 0xd3822740, 0x99bc9bbe,
        0xd5118e9d, 0xbf0f7315, 0xd62d1c7e, 0xc700c47b, 0xb78c1b6b, 0x21a19045, 0xb26eb1be, 0x6a366eb4,
        0x5748ab2f, 0xbc946e79, 0xc6a376d2, 0x6549c2c8, 0x530ff8ee, 0x468dde7d, 0xd5730a1d, 0x4cd04dc6,
        0x2939bbdb, 0xa9ba4650, 0xac9526e8, 0xbe5ee304, 0xa1fad5f0, 0x6a2d519a, 0x63ef8ce2, 0x9a86ee22,
        0xc089c2b8, 0x43242ef6, 0xa51e03aa, 0x9cf2d0a4, 0x83c061ba, 0x9be96a4d, 0x8fe51550, 0xba645bd6,
        0x2826a2f9, 0xa73a3ae1, 0x4ba99586, 0xef5562e9, 0xc72fefd3, 0xf752f7da, 0x3f046f69, 0x77fa0a59,
        0x80e4a915, 0x87b08601, 0x9b09e6ad, 0x3b3ee593, 0xe990fd5a, 0x9e34d797, 0x2cf0b7d9, 0x022b8b51,
        0x96d5ac3a, 0x017da67d, 0xd1cf3ed6, 0x7c7d2d28, 0x1f9f25cf, 0xadf2b89b, 0x5ad6b472, 0x5a88f54c,
        0xe029ac71, 0xe019a5e6, 0x47b0acfd, 0xed93fa9b, 0xe8d3c48d, 0x283b57cc, 0xf8d56629, 0x79132e28,
        0x785f0191, 0xed756055, 0xf7960e44, 0xe3d35e8c, 0x15056dd4, 0x88f46dba, 0x03a16125, 0x0564f0bd,
        0xc3eb9e15, 0x3c9057a2, 0x97271aec, 0xa93a072a, 0x1b3f6d9b, 0x1e6321f5, 0xf59c66fb, 0x26dcf319,
        0x7533d928, 0xb155fdf5, 0x03563482, 0x8aba3cbb, 0x28517711, 0xc20ad9f8, 0xabcc5167, 0xccad925f,
        0x4de81751, 0x3830dc8e, 0x379d5862, 0x9320f991, 0xea7a90c2, 0xfb3e7bce, 0x5121ce64, 0x774fbe32,
        0xa8b6e37e, 0xc3293d46, 0x48de5369, 0x6413e680, 0xa2ae0810, 0xdd6db224, 0x69852dfd, 0x09072166,
        0xb39a460a, 0x6445c0dd, 0x586cdecf, 0x1c20c8ae, 0x5bbef7dd, 0x1b588d40, 0xccd2017f, 0x6bb4e3bb,
        0xdda26a7e, 0x3a59ff45, 0x3e350a44, 0xbcb4cdd5, 0x72eacea8, 0xfa6484bb, 0x8d6612ae, 0xbf3c6f47,
        0xd29be463, 0x542f5d9e, 0xaec2771b, 0xf64e6370, 0x740e0d8d, 0xe75b1357, 0xf8721671, 0xaf537d5d,
        0x4040cb08, 0x4eb4e2cc, 0x34d2466a, 0x0115af84, 0xe1b00428, 0x95983a1d, 0x06b89fb4, 0xce6ea048,
        0x6f3f3b82, 0x3520ab82, 0x011a1d4b, 0x277227f8, 0x611560b1, 0xe7933fdc, 0xbb3a792b, 0x344525bd,
        0xa08839e1, 0x51ce794b, 0x2f32c9b7, 0xa01fbac9, 0xe01cc87e, 0xbcc7d1f6, 0xcf0111c3, 0xa1e8aac7,
        0x1a908749, 0xd44fbd9a, 0xd0dadecb, 0xd50ada38, 0x0339c32a, 0xc6913667, 0x8df9317c, 0xe0b12b4f,
        0xf79e59b7, 0x43f5bb3a, 0xf2d519ff, 0x27d9459c, 0xbf97222c, 0x15e6fc2a, 0x0f91fc71, 0x9b941525,
        0xfae59361, 0xceb69ceb, 0xc2a86459, 0x12baa8d1, 0xb6c1075e, 0xe3056a0c, 0x10d25065, 0xcb03a442,
        0xe0ec6e0e, 0x1698db3b, 0x4c98a0be, 0x3278e964, 0x9f1f9532, 0xe0d392df, 0xd3a0342b, 0x8971f21e,
        0x1b0a7441, 0x4ba3348c, 0xc5be7120, 0xc37632d8, 0xdf359f8d, 0x9b992f2e, 0xe60b6f47, 0x0fe3f11d,
        0xe54cda54, 0x1edad891, 0xce6279cf, 0xcd3e7e6f, 0x1618b166, 0xfd2c1d05, 0x848fd2c5, 0xf6fb2299,
        0xf523f357, 0xa6327623, 0x93a83531, 0x56cccd02, 0xacf08162, 0x5a75ebb5, 0x6e163697, 0x88d273cc,
        0xde966292, 0x81b949d0, 0x4c50901b, 0x71c65614, 0xe6c6c7bd, 0x327a140a, 0x45e1d006, 0xc3f27b9a,
        0xc9aa53fd, 0x62a80f00, 0xbb25bfe2, 0x35bdd2f6, 0x71126905, 0xb2040222, 0xb6cbcf7c, 0xcd769c2b,
        0x53113ec0, 0x1640e3d3, 0x38abbd60, 0x2547adf0, 0xba38209c, 0xf746ce76, 0x77afa1c5, 0x20756060,
        0x85cbfe4e, 0x8ae88dd8, 0x7aaaf9b0, 0x4cf9aa7e, 0x1948c25c, 0x02fb8a8c, 0x01c36ae4, 0xd6ebe1f9,
        0x90d4f869, 0xa65cdea0, 0x3f09252d, 0xc208e69f, 0xb74e6132, 0xce77e25b, 0x578fdfe3, 0x3ac372e6,
    },
};

// This is bcrypt's own digit order, not that of standard base64: '.' is 0, 'A' is 2, 'a' is 28 and
// '0' is 54. Text from a standard encoder decodes to different bytes here.
constexpr std::string_view kAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The 24 bytes fill exactly six 32-bit words, that is three Blowfish blocks.
constexpr std::string_view kMagic = "OrpheanBeholderScryDoubt";
// 16 bytes are 128 bits, which at 6 bits a character need 22 characters without padding.
constexpr size_t kEncodedSaltLength = 22;
// 23 bytes are 184 bits, which need 31 characters; the 24th byte of the result is not stored.
constexpr size_t kEncodedHashLength = 31;
constexpr const char* kMismatch = "crypto/bcrypt: hashedPassword is not the hash of the given password";

// The subkeys and boxes of one Blowfish key. Once expanded they depend on the password, so the
// functions that own a State wipe it before they return.
struct State {
  uint32_t P[18];
  uint32_t S[4][256];

  // Starts each State from the same constants; Expand changes the copy in place and leaves the
  // tables alone.
  State() {
    std::memcpy(P, kPiP, sizeof P);
    std::memcpy(S, kPiS, sizeof S);
  }

  // Blowfish's round function. The sums wrap modulo 2^32, and the order add, xor, add must stay,
  // since the operations do not commute with each other. For x = 0x01020304 it reads S[0][1],
  // S[1][2], S[2][3] and S[3][4].
  uint32_t F(uint32_t x) const {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xff]) ^ S[2][(x >> 8) & 0xff]) + S[3][x & 0xff];
  }

  // Encrypts one 64-bit block in place. Each loop pass does two of the 16 rounds with the halves
  // in alternating roles, which saves a swap after each round. P[0] goes in before the loop, P[1]
  // to P[16] inside it and P[17] after it.
  void Encipher(uint32_t& l, uint32_t& r) const {
    uint32_t xl = l, xr = r;
    xl ^= P[0];
    for (int i = 1; i <= 16; i += 2) {
      xr ^= F(xl) ^ P[i];
      xl ^= F(xr) ^ P[i + 1];
    }
    xr ^= P[17];
    // The halves leave crossed over: the right one becomes l. Without this the result would not be
    // Blowfish's.
    l = xr;
    r = xl;
  }
};

// The next big-endian word of the data, read cyclically from *pos.
uint32_t StreamWord(const uint8_t* data, size_t n, size_t* pos) {
  // n must not be zero, because the position is taken modulo n. The position carries over from
  // call to call, so a short input repeats without a gap: the bytes 61 62 00 give 0x61620061 first
  // and 0x62006162 next.
  uint32_t w = 0;
  for (int i = 0; i < 4; i++) {
    w = (w << 8) | data[*pos];
    *pos = (*pos + 1) % n;
  }
  return w;
}

// The salted key schedule; with no salt (n == 0) the plain one.
void Expand(State& st, const uint8_t* salt, size_t saltLen, const uint8_t* key, size_t keyLen) {
  // keyLen must be at least 1. HashWithSalt ensures this with its added zero byte, and the other
  // callers pass fixed-size arrays.
  size_t kpos = 0;
  // The 18 subkeys take in 18 * 4 = 72 bytes of key, so later key bytes have no effect. A 72-byte
  // password therefore fills them by itself and its terminating zero is not reached.
  for (uint32_t& p : st.P) p ^= StreamWord(key, keyLen, &kpos);
  // The salt position and the block l, r run on from the subkeys into the boxes; resetting them
  // between the two would give another cipher state.
  size_t spos = 0;
  uint32_t l = 0, r = 0;
  auto next = [&](uint32_t* out) {
    // Each call takes 8 salt bytes. With a 16-byte salt the first call uses bytes 0 to 7, the
    // second 8 to 15, and the third starts over. Without a salt the previous output block is
    // simply encrypted again.
    if (saltLen != 0) {
      l ^= StreamWord(salt, saltLen, &spos);
      r ^= StreamWord(salt, saltLen, &spos);
    }
    // The cipher runs on the state that is being replaced: every pair written below already
    // affects the next encryption. The calls therefore cannot be reordered or run in parallel,
    // which is also what makes the schedule slow.
    st.Encipher(l, r);
    out[0] = l;
    out[1] = r;
  };
  // 9 calls replace the subkeys, then 128 calls replace each box, so one expansion costs 521 block
  // encryptions.
  for (int i = 0; i < 18; i += 2) next(&st.P[i]);
  for (auto& box : st.S) {
    for (int i = 0; i < 256; i += 2) next(&box[i]);
  }
}

// Returns the 6-bit value of a character, or -1 when it is outside the alphabet.
int DecodeChar(char c) {
  auto i = kAlphabet.find(c);
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

// Exactly `want` bytes from the bcrypt base64 text, or nothing.
bool Base64Decode(std::string_view text, size_t want, uint8_t* out) {
  // Four characters give three bytes, and a shorter last group gives one byte fewer than it has
  // characters. A 22-character salt is five full groups for 15 bytes plus two characters for the
  // 16th. On failure, out may already be partly written.
  size_t o = 0;
  for (size_t i = 0; i < text.size() && o < want; i += 4) {
    int c[4] = {0, 0, 0, 0};
    // Missing characters of the last group stay 0 in c, and `have` keeps them from producing
    // bytes.
    size_t have = std::min<size_t>(4, text.size() - i);
    for (size_t k = 0; k < have; k++) {
      c[k] = DecodeChar(text[i + k]);
      if (c[k] < 0) return false;
    }
    // A lone last character carries 6 bits, too few for a byte.
    if (have < 2) return false;
    // The loop condition has already made sure there is room for this byte; the next two need
    // their own check, since `want` can be reached in the middle of a group.
    out[o++] = static_cast<uint8_t>((c[0] << 2) | (c[1] >> 4));
    if (o < want && have > 2) out[o++] = static_cast<uint8_t>(((c[1] & 0x0f) << 4) | (c[2] >> 2));
    if (o < want && have > 3) out[o++] = static_cast<uint8_t>(((c[2] & 0x03) << 6) | c[3]);
  }
  return o == want;
}

Result<void> CheckInput(std::string_view password, int cost) {
  // Each step in cost doubles the work in HashWithSalt, so the upper bound also limits how long a
  // call can run.
  if (cost < kMinCost || cost > kMaxCost) {
    return Fail("crypto/bcrypt: cost {} is outside allowed range ({},{})", cost, kMinCost, kMaxCost);
  }
  // The length counts bytes, not characters, so non-ASCII text reaches the limit sooner. A longer
  // password is refused rather than cut, because Expand would ignore the rest and passwords that
  // differ only there would hash alike.
  if (password.size() > kMaxPasswordLength) return Fail("bcrypt: password length exceeds 72 bytes");
  return {};
}

// One block of the OpenSSH key derivation: the Blowfish state keyed by the
// two digests, then 64 encryptions of a fixed text, each word written out
// little-endian.
void PbkdfHash(const uint8_t (&pass)[64], const uint8_t (&salt)[64], uint8_t (&out)[32]) {
  // 32 bytes, read below as eight big-endian words, or four Blowfish blocks.
  static constexpr std::string_view kText = "OxychromaticBlowfishSwatDynamite";
  State st;
  Expand(st, salt, sizeof salt, pass, sizeof pass);
  // The number of passes is fixed here; the caller's `rounds` instead sets how often Pbkdf calls
  // this function.
  for (int i = 0; i < 64; i++) {
    // Salt comes before password in this loop, the reverse of HashWithSalt. The two orders belong
    // to two different algorithms and must not be made alike.
    Expand(st, nullptr, 0, salt, sizeof salt);
    Expand(st, nullptr, 0, pass, sizeof pass);
  }
  uint32_t text[8];
  size_t pos = 0;
  for (uint32_t& w : text) w = StreamWord(reinterpret_cast<const uint8_t*>(kText.data()), kText.size(), &pos);
  // The state no longer changes here, so each of the four blocks is encrypted 64 times
  // independently of the others.
  for (int i = 0; i < 64; i++) {
    for (int j = 0; j < 8; j += 2) st.Encipher(text[j], text[j + 1]);
  }
  for (int i = 0; i < 8; i++) {
    // A word 0x11223344 is written as 44 33 22 11, whereas HashWithSalt writes its words high byte
    // first.
    out[4 * i] = static_cast<uint8_t>(text[i]);
    out[4 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(text[i] >> 16);
    out[4 * i + 3] = static_cast<uint8_t>(text[i] >> 24);
  }
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
  // again.
  OPENSSL_cleanse(&st, sizeof st);
  OPENSSL_cleanse(text, sizeof text);
}

// Hashes the parts in order as one message. After a failed step the && chain skips the remaining
// digest calls, so a null context is never used, and EVP_MD_CTX_free accepts null. The contents of
// `out` count only when this returns true.
bool Sha512(std::initializer_list<std::span<const uint8_t>> parts, uint8_t (&out)[64]) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) == 1;
  for (auto part : parts) ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

// Derives keyLen bytes in blocks of 32. The password is hashed once; each block starts from the
// SHA-512 of the salt and a block counter, and further rounds are chained on and xored in. The
// running time grows with rounds times the number of blocks.
Result<std::vector<uint8_t>> Pbkdf(std::string_view password, std::span<const uint8_t> salt, uint32_t rounds,
                                   size_t keyLen) {
  constexpr size_t kBlock = 32;
  if (rounds < 1) return Fail("bcrypt_pbkdf: number of rounds is too small");
  if (password.empty()) return Fail("bcrypt_pbkdf: empty password");
  // The salt may have up to 1,048,576 bytes, that limit included.
  if (salt.empty() || salt.size() > (size_t{1} << 20)) return Fail("bcrypt_pbkdf: bad salt length");
  // At most 32 * 32 = 1024 bytes, which keeps the stride at 32 or below.
  if (keyLen == 0 || keyLen > kBlock * kBlock) return Fail("bcrypt_pbkdf: bad key length");

  // Output byte i of block b goes to position i * stride + b.
  const size_t stride = (keyLen + kBlock - 1) / kBlock;
  // The number of bytes taken from each block, rounded up. For keyLen 48 the stride is 2 and the
  // amount 24: block 1 fills positions 0, 2, up to 46 and block 2 fills 1, 3, up to 47.
  const size_t amount = (keyLen + stride - 1) / stride;
  std::vector<uint8_t> key(keyLen);
  uint8_t pass[64], salted[64], out[kBlock], tmp[kBlock];
  if (!Sha512({{reinterpret_cast<const uint8_t*>(password.data()), password.size()}}, pass))
    return Fail("bcrypt_pbkdf: SHA-512 failed");
  bool ok = true;
  for (uint32_t block = 1; ok && block <= stride; block++) {
    // The counter starts at 1 and is hashed as four big-endian bytes after the salt, so equal
    // inputs still give different blocks.
    const uint8_t count[4] = {static_cast<uint8_t>(block >> 24), static_cast<uint8_t>(block >> 16),
                              static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    ok = Sha512({salt, count}, salted);
    PbkdfHash(pass, salted, tmp);
    std::memcpy(out, tmp, sizeof out);
    // The first round is already in `out`, so rounds = 1 skips this loop and rounds = 3 xors three
    // results together.
    for (uint32_t r = 1; ok && r < rounds; r++) {
      // The next salt is the hash of the previous round's own output in tmp, not of the xored sum
      // in out.
      ok = Sha512({tmp}, salted);
      PbkdfHash(pass, salted, tmp);
      for (size_t j = 0; j < sizeof out; j++) out[j] ^= tmp[j];
    }
    for (size_t i = 0; i < amount; i++) {
      size_t dest = i * stride + (block - 1);
      // The rounding up of `amount` can overshoot in later blocks. For keyLen 33 the amount is 17:
      // block 1 ends at position 32, but block 2 would put its last byte at 33, past the end.
      if (dest >= keyLen) break;
      key[dest] = out[i];
    }
  }
  OPENSSL_cleanse(pass, sizeof pass);
  OPENSSL_cleanse(salted, sizeof salted);
  OPENSSL_cleanse(out, sizeof out);
  OPENSSL_cleanse(tmp, sizeof tmp);
  // A failed digest ends the loops above, and the partly filled key is wiped instead of being
  // returned.
  if (!ok) {
    OPENSSL_cleanse(key.data(), key.size());
    return Fail("bcrypt_pbkdf: SHA-512 failed");
  }
  return key;
}

// Writes no padding characters: one leftover byte gives two characters and two give three, so 16
// bytes become 22 characters and 23 become 31. The single byte 0xff becomes "9u", from the values
// 63 and 48.
std::string Base64Encode(const uint8_t* data, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t c1 = data[i];
    out += kAlphabet[c1 >> 2];
    c1 = (c1 & 0x03) << 4;
    // The last 2 bits of the byte fill the top of this character; its low 4 bits are zero.
    if (i + 1 >= n) {
      out += kAlphabet[c1];
      break;
    }
    uint32_t c2 = data[i + 1];
    out += kAlphabet[c1 | (c2 >> 4)];
    c1 = (c2 & 0x0f) << 2;
    if (i + 2 >= n) {
      out += kAlphabet[c1];
      break;
    }
    c2 = data[i + 2];
    out += kAlphabet[c1 | (c2 >> 6)];
    out += kAlphabet[c2 & 0x3f];
  }
  return out;
}

// Gives the same text for the same password, cost, salt and minor, which is what lets
// CompareHashAndPassword check by recomputing. The minor letter only goes into the prefix; the
// computation is the same for 'a', 'b' and 'y'.
Result<std::string> HashWithSalt(std::string_view password, int cost, const Salt& salt, char minor) {
  MORVELIN_TRY_VOID(CheckInput(password, cost));
  if (minor != 'a' && minor != 'b' && minor != 'y')
    return Fail("crypto/bcrypt: bcrypt algorithm version '{}' requested is not supported", minor);
  // The key is the password and a terminating zero byte.
  std::vector<uint8_t> key(password.begin(), password.end());
  // The zero byte makes an empty password a one-byte key, which StreamWord needs. It also keeps
  // "ab" and "abab" apart, which would otherwise repeat to the same key stream.
  key.push_back(0);

  State st;
  Expand(st, salt.data(), salt.size(), key.data(), key.size());
  // Cost is an exponent: 10 means 1024 passes and 12 means 4096. The 64-bit type leaves room for
  // large shifts.
  const uint64_t rounds = uint64_t{1} << cost;
  for (uint64_t i = 0; i < rounds; i++) {
    // Password first, then salt. Swapping the two lines would make existing hashes fail to verify.
    Expand(st, nullptr, 0, key.data(), key.size());
    Expand(st, nullptr, 0, salt.data(), salt.size());
  }

  uint32_t text[6];
  size_t pos = 0;
  for (uint32_t& w : text) {
    w = StreamWord(reinterpret_cast<const uint8_t*>(kMagic.data()), kMagic.size(), &pos);
  }
  // Encrypts the three blocks 64 times each under the finished state.
  for (int i = 0; i < 64; i++) {
    for (int j = 0; j < 6; j += 2) st.Encipher(text[j], text[j + 1]);
  }
  uint8_t out[24];
  for (int i = 0; i < 6; i++) {
    out[4 * i] = static_cast<uint8_t>(text[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(text[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(text[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(text[i]);
  }
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(&st, sizeof st);

  std::string result = "$2";
  result += minor;
  // The cost always takes two digits, as in "$05$", since CompareHashAndPassword reads it from
  // fixed positions.
  result += cost < 10 ? "$0" : "$";
  result += std::to_string(cost) + "$";
  result += Base64Encode(salt.data(), salt.size());
  // Only 23 of the 24 bytes are written, as the bcrypt format has it; encoding the last one too
  // would give 32 characters instead of 31.
  result += Base64Encode(out, 23);
  return result;
}

Result<std::string> GenerateFromPassword(std::string_view password, int cost) {
  // HashWithSalt checks the same things again; doing it here refuses bad input before any random
  // bytes are drawn.
  MORVELIN_TRY_VOID(CheckInput(password, cost));
  Salt salt{};
  // RAND_bytes reports success only with 1. Going on after a failure would hash with the
  // zero-filled salt.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    return Fail("crypto/bcrypt: no random salt");
  return HashWithSalt(password, cost, salt, 'a');
}

// Succeeds only when the password matches. Malformed text and a wrong password are both errors,
// with different messages.
Result<void> CompareHashAndPassword(std::string_view hashed, std::string_view password) {
  // "$2a$10$" + 22 + 31
  if (hashed.size() < 7 + kEncodedSaltLength + kEncodedHashLength) {
    return Fail("crypto/bcrypt: hashedSecret too short to be a bcrypted password");
  }
  if (hashed[0] != '$') {
    return Fail("crypto/bcrypt: bcrypt hashes must start with '$', but hashedSecret started with '{}'",
                hashed[0]);
  }
  if (hashed[1] != '2') {
    return Fail("crypto/bcrypt: bcrypt algorithm version '{}' requested is newer than current version '2'",
                hashed[1]);
  }
  char minor = hashed[2];
  if (hashed[3] != '$' || (minor != 'a' && minor != 'b' && minor != 'y')) {
    return Fail("crypto/bcrypt: bcrypt algorithm version '{}' requested is not supported",
                hashed.substr(1, 2));
  }
  int cost = 0;
  auto costText = hashed.substr(4, 2);
  auto [end, ec] = std::from_chars(costText.data(), costText.data() + costText.size(), cost);
  // Both characters must be digits of the number: "1x" stops early and is refused. The range is
  // left to CheckInput inside HashWithSalt.
  if (ec != std::errc() || end != costText.data() + costText.size() || hashed[6] != '$') {
    return Fail("crypto/bcrypt: hashedSecret has an unreadable cost");
  }
  Salt salt{};
  // The 22nd character adds only its top two bits to the salt, so several spellings decode to the
  // same 16 bytes.
  if (!Base64Decode(hashed.substr(7, kEncodedSaltLength), salt.size(), salt.data())) {
    return Fail("crypto/bcrypt: hashedSecret has an unreadable salt");
  }
  // Repeats the whole computation with the stored cost, so a check takes about as long as making
  // the hash did.
  MORVELIN_TRY(again, HashWithSalt(password, cost, salt, minor));
  // The salt is re-encoded from its bytes, so compare the computed part only.
  std::string_view want = hashed.substr(7 + kEncodedSaltLength);
  std::string_view got = std::string_view(again).substr(7 + kEncodedSaltLength);
  // The sizes are compared first because CRYPTO_memcmp reads got.size() bytes from both sides. Its
  // running time does not depend on where the texts differ, unlike an ordinary string comparison.
  if (want.size() != got.size() || CRYPTO_memcmp(want.data(), got.data(), got.size()) != 0)
    return Fail(kMismatch);
  return {};
}

Result<Salt> SaltFromText(std::string_view text) {
  Salt salt{};
  // The length needs its own check, since the decoder stops once it has 16 bytes and would accept
  // text with more characters behind them.
  if (text.size() != 22 || !Base64Decode(text, salt.size(), salt.data())) return Fail("crypto/bcrypt: invalid salt");
  return salt;
}

}  // namespace morvelin::crypto_ex::bcrypt
