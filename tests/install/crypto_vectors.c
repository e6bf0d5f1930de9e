/*
 * Runs the crypto vector files against the installed libkvcrypto from C:
 * DES (ECB and CBC, both directions), MD4 and MD5 (one-shot and streamed in
 * pieces), the Kerberos CRC-32, DES string-to-key; then round trips of the
 * four encryption types, a damaged ciphertext, and the interface's edge
 * cases that C callers rely on. argv[1] is the tests/vectors directory.
 */
#include <kavtec/kvcrypto.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures, checks;

static void check(int ok, const char *file, int line, const char *what) {
    ++checks;
    if (!ok) {
        ++failures;
        printf("FAIL %s:%d %s\n", file, line, what);
    }
}

/* One record of a vector file: up to eight "Name = value" fields. */
enum { kMaxFields = 8, kMaxValue = 1024 };
struct Record {
    int line;
    int count;
    char names[kMaxFields][16];
    unsigned char values[kMaxFields][kMaxValue];
    size_t lengths[kMaxFields];
};

static const unsigned char *field(const struct Record *r, const char *name, size_t *length) {
    for (int i = 0; i < r->count; ++i)
        if (strcmp(r->names[i], name) == 0) {
            if (length != NULL) *length = r->lengths[i];
            return r->values[i];
        }
    return NULL;
}

static char *trim(char *s) {
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
    return s;
}

/* Decodes text in double quotes or hexadecimal; returns the length or -1. */
static long decode(const char *text, unsigned char *out) {
    size_t n = strlen(text);
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        if (n - 2 > kMaxValue) return -1;
        memcpy(out, text + 1, n - 2);
        return (long)(n - 2);
    }
    if (n % 2 != 0 || n / 2 > kMaxValue) return -1;
    for (size_t i = 0; i < n; i += 2) {
        unsigned v;
        if (sscanf(text + i, "%2x", &v) != 1) return -1;
        out[i / 2] = (unsigned char)v;
    }
    return (long)(n / 2);
}

/* Calls visit for every record of vectors/crypto/<name>; returns the count. */
static int eachRecord(const char *dir, const char *name, void (*visit)(const struct Record *, const char *)) {
    char path[4096];
    snprintf(path, sizeof path, "%s/crypto/%s", dir, name);
    FILE *f = fopen(path, "r");
    check(f != NULL, name, 0, "vector file opens");
    if (f == NULL) return 0;
    static struct Record r;
    char line[4096];
    int number = 0, records = 0;
    memset(&r, 0, sizeof r);
    for (;;) {
        char *got = fgets(line, sizeof line, f);
        if (got != NULL) ++number;
        char *t = got != NULL ? trim(line) : NULL;
        if (t == NULL || *t == '\0') {
            if (r.count > 0) {
                visit(&r, name);
                ++records;
            }
            memset(&r, 0, sizeof r);
            if (t == NULL) break;
            continue;
        }
        if (*t == '#') continue;
        char *eq = strchr(t, '=');
        check(eq != NULL && r.count < kMaxFields, name, number, "well-formed line");
        if (eq == NULL || r.count >= kMaxFields) continue;
        *eq = '\0';
        if (r.count == 0) r.line = number;
        snprintf(r.names[r.count], sizeof r.names[r.count], "%s", trim(t));
        char *value = trim(eq + 1);
        /* Mode names a cipher mode; every other value is data. */
        const long n = strcmp(r.names[r.count], "Mode") == 0 ? (long)snprintf((char *)r.values[r.count], kMaxValue, "%s", value)
                                                              : decode(value, r.values[r.count]);
        check(n >= 0, name, number, "value decodes");
        r.lengths[r.count] = n < 0 ? 0 : (size_t)n;
        ++r.count;
    }
    fclose(f);
    check(records > 0, name, 0, "vector file has records");
    return records;
}

static void desRecord(const struct Record *r, const char *file) {
    size_t keyLength, inLength, outLength;
    const unsigned char *key = field(r, "Key", &keyLength), *in = field(r, "In", &inLength);
    const unsigned char *expected = field(r, "Out", &outLength);
    const unsigned char *mode = field(r, "Mode", NULL);
    if (key == NULL || in == NULL || expected == NULL || mode == NULL || keyLength != 8 || inLength != outLength ||
        inLength % 8 != 0) {
        check(0, file, r->line, "record has Mode, Key, In, Out");
        return;
    }
    kvDesKeySchedule s;
    kvDesKeySched(key, &s);
    unsigned char out[kMaxValue], back[kMaxValue];
    const uint32_t n = (uint32_t)inLength;
    if (strcmp((const char *)mode, "ECB") == 0) {
        kvDesEcbEncrypt(&s, n, in, out);
        check(memcmp(out, expected, n) == 0, file, r->line, "ECB encrypt");
        kvDesEcbDecrypt(&s, n, out, back);
        check(memcmp(back, in, n) == 0, file, r->line, "ECB decrypt");
        kvDesEncryptBlock(&s, in, out);
        check(memcmp(out, expected, 8) == 0, file, r->line, "block encrypt");
    } else {
        const unsigned char *iv = field(r, "IV", NULL);
        unsigned char chain[8];
        memcpy(chain, iv, 8);
        kvDesCbcEncrypt(&s, n, in, chain, out);
        check(memcmp(out, expected, n) == 0, file, r->line, "CBC encrypt");
        check(memcmp(chain, expected + n - 8, 8) == 0, file, r->line, "CBC chain ends on last block");
        memcpy(chain, iv, 8);
        kvDesCbcDecrypt(&s, n, out, chain, out);
        check(memcmp(out, in, n) == 0, file, r->line, "CBC decrypt in place");
    }
}

static void digestRecord(const struct Record *r, const char *file, void (*oneShot)(uint32_t, const void *, uint8_t *),
                         void (*init)(kvDigestContext *), void (*update)(kvDigestContext *, uint32_t, const void *),
                         void (*final)(kvDigestContext *, uint8_t *)) {
    size_t n;
    const unsigned char *in = field(r, "In", &n), *expected = field(r, "Out", NULL);
    unsigned char out[16];
    oneShot((uint32_t)n, in, out);
    check(memcmp(out, expected, 16) == 0, file, r->line, "one-shot digest");
    const size_t pieces[] = {1, 5, 64};
    for (size_t p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
        kvDigestContext ctx;
        init(&ctx);
        for (size_t off = 0; off < n; off += pieces[p]) update(&ctx, (uint32_t)(n - off < pieces[p] ? n - off : pieces[p]), in + off);
        final(&ctx, out);
        check(memcmp(out, expected, 16) == 0, file, r->line, "streamed digest");
    }
}

static void md4Record(const struct Record *r, const char *file) {
    digestRecord(r, file, kvMD4, kvMD4Init, kvMD4Update, kvMD4Final);
}

static void md5Record(const struct Record *r, const char *file) {
    digestRecord(r, file, kvMD5, kvMD5Init, kvMD5Update, kvMD5Final);
}

static void crcRecord(const struct Record *r, const char *file) {
    size_t n;
    const unsigned char *in = field(r, "In", &n), *expected = field(r, "Out", NULL);
    Checksum ck = {0, 0, NULL};
    check(kvCalcChecksum(1, (uint32_t)n, in, 0, NULL, &ck) == 0 && ck.length == 4, file, r->line, "CRC-32 computes");
    check(ck.contents != NULL && memcmp(ck.contents, expected, 4) == 0, file, r->line, "CRC-32 value");
    kvFree(ck.contents);
}

static void stringToKeyRecord(const struct Record *r, const char *file) {
    size_t pn, sn;
    const unsigned char *password = field(r, "Password", &pn), *salt = field(r, "Salt", &sn);
    const unsigned char *expected = field(r, "Key", NULL);
    for (int etype = 1; etype <= 4; ++etype) {
        /* Ordinal 38 fills the caller's own record, as the interface publishes it. */
        Keyblock key = {0, 0, NULL};
        const int32_t status = kvStringToKey(etype, &key, (uint32_t)pn, password, (uint32_t)sn, salt);
        check(status == 0 && key.contents != NULL, file, r->line, "string-to-key succeeds");
        if (key.contents == NULL) continue;
        check(key.keytype == 1 && key.length == 8 && memcmp(key.contents, expected, 8) == 0, file, r->line,
              "string-to-key value");
        memset(key.contents, 0, key.length);
        kvFree(key.contents);
    }
}

static int allBytes(const unsigned char *p, size_t n, unsigned char v) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v) return 0;
    return 1;
}

static void encryptionTypes(void) {
    static const unsigned char keyBytes[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    static const unsigned char iv[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    const char *plain = "A message of thirty-one bytes..";
    const uint32_t n = (uint32_t)strlen(plain);
    Keyblock *key = NULL;
    kvKeyblockAlloc(&key, 8);
    key->keytype = 1;
    memcpy(key->contents, keyBytes, 8);
    for (int etype = 1; etype <= 4; ++etype)
        for (int chained = 0; chained <= 1; ++chained) {
            EncryptBlock eb;
            memset(&eb, 0, sizeof eb);
            check(kvUseEtype(etype, &eb) == 0 && kvProcessKey(&eb, key) == 0, "etype", etype, "bind and key");
            const uint32_t size = kvEncryptSize(&eb, n);
            unsigned char sealed[64], opened[64];
            const unsigned char *chain = chained ? iv : NULL;
            check(size <= sizeof sealed && kvEncrypt(&eb, n, (const uint8_t *)plain, sealed, chain) == 0, "etype",
                  etype, "encrypt");
            check(kvDecrypt(&eb, size, sealed, opened, chain) == 0 && memcmp(opened, plain, n) == 0, "etype", etype,
                  "round trip");
            if (etype != 4) {
                sealed[size / 2] ^= 0x10;
                memset(opened, 0xAA, sizeof opened);
                check(kvDecrypt(&eb, size, sealed, opened, chain) == 111 && allBytes(opened, size, 0), "etype", etype,
                      "damaged ciphertext gives 111 and zeros");
                memset(opened, 0xAA, sizeof opened);
                check(kvDecrypt(&eb, size - 1, sealed, opened, chain) == 110 && allBytes(opened, size, 0xAA), "etype",
                      etype, "partial block refused untouched");
            }
            kvFinishKey(&eb);
            check(eb.priv == NULL, "etype", etype, "finish drops the schedule");
        }
    kvKeyblockFree(key);
}

static const char *lastText, *lastCaption;
static void recordMessage(const char *text, const char *caption) {
    lastText = text;
    lastCaption = caption;
}

static void interfaceEdges(void) {
    kvMessageHook previous = kvSetMessageHook(recordMessage);
    unsigned char *p = kvMalloc(4);
    memcpy(p, "abcd", 4);
    p = kvRealloc(p, 10);
    check(p != NULL && memcmp(p, "abcd", 4) == 0 && allBytes(p + 4, 6, 'R'), "realloc", 0, "grown bytes are 'R'");
    p[10] = 0;
    lastText = NULL;
    kvFree(p);
    check(lastText != NULL && strcmp(lastText, "Memory Compromized (KV_E)") == 0 && strcmp(lastCaption, "kvFree") == 0,
          "free", 0, "overwritten trailer reported");
    p[10] = 0x65;
    lastText = NULL;
    check(kvRealloc(p + 1, 20) == p + 1 && lastText != NULL && strncmp(lastText, "Memory Compromized", 18) == 0 &&
              strcmp(lastCaption, "kvRealloc") == 0,
          "realloc", 0, "pointer inside a block reported and returned");
    lastText = NULL;
    kvFree(p);
    check(lastText == NULL, "free", 0, "repaired block released quietly");
    kvSetMessageHook(previous);

    char version[8];
    check(kvCryptoVersion(3, version) == 2 && strcmp(version, "6.") == 0, "version", 3, "truncated");
    check(kvCryptoVersion(5, version) == 4 && strcmp(version, "6.00") == 0, "version", 5, "whole");

    check(!kvValidEtype(0) && kvValidEtype(1) && kvValidEtype(4) && !kvValidEtype(5), "tables", 0, "etype slots");
    check(!kvValidCksumtype(5) && !kvValidCksumtype(6) && kvValidCksumtype(8) && !kvValidCksumtype(9), "tables", 0,
          "checksum slots");

    Keyblock *shortKey = NULL;
    kvKeyblockAlloc(&shortKey, 7);
    EncryptBlock eb;
    memset(&eb, 0, sizeof eb);
    kvUseEtype(1, &eb);
    check(kvProcessKey(&eb, shortKey) == 110 && eb.priv == NULL, "process", 7, "short key refused");
    kvKeyblockFree(shortKey);

    Keyblock *empty = NULL;
    check(kvKeyblockCopy(NULL, &empty) == 0 && empty != NULL && empty->keytype == 0 && empty->length == 0 &&
              empty->contents == NULL,
          "copy", 0, "copy of null is an empty record");
    kvKeyblockFree(empty);

    check(kvCryptoOrdinal(4) == (void *)kvMalloc && kvCryptoOrdinal(3) == NULL && kvCryptoOrdinal(49) == (void *)kvChecksumCopy,
          "ordinals", 0, "entries by number");

    unsigned char random[64];
    check(kvRandomBytes(sizeof random, random) == 0, "random", 0, "random bytes");
    int odd = 1;
    for (size_t i = 0; i < sizeof random; ++i) {
        unsigned v = random[i], bits = 0;
        for (; v; v >>= 1) bits += v & 1;
        odd &= bits & 1;
    }
    check(odd, "random", 0, "every byte has odd parity");
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s VECTORS_DIR\n", argv[0]);
        return 2;
    }
    const int records = eachRecord(argv[1], "des.vec", desRecord) + eachRecord(argv[1], "md4.vec", md4Record) +
                        eachRecord(argv[1], "md5.vec", md5Record) + eachRecord(argv[1], "crc32.vec", crcRecord) +
                        eachRecord(argv[1], "string_to_key.vec", stringToKeyRecord);
    encryptionTypes();
    interfaceEdges();
    printf("crypto_vectors: %d vector records, %d checks, %d failures\n", records, checks, failures);
    return failures == 0 ? 0 : 1;
}
