/*
 * kv_kpasswd_peer: a kpasswd server (RFC 3244, version 1, one request over
 * UDP on 127.0.0.1) built on the peer's own Kerberos library, for the reply
 * forms that real password servers send and the realm's own kpasswdd does
 * not:
 *
 *   kv_kpasswd_peer --keytab KEYTAB --sender FORM [--result N] [--text TEXT | --hex HEX]
 *
 * FORM is the sender address of the reply's KRB-PRIV: absent (left out),
 * empty (an IPv6 address of no bytes), directional (RFC 4120 section 8.1,
 * from the acceptor), server (127.0.0.1, as the client connected to) or
 * other (10.9.8.7, another host). The answer is result code N (default 0,
 * success) followed by TEXT (or the bytes written in hexadecimal as HEX, for
 * binary result strings). Nothing is changed anywhere.
 *
 * Prints the port as the first line of standard output, then after the
 * request: "subkey: yes|no" (whether the authenticator carried a sub-key)
 * and "password: THE NEW PASSWORD".
 */
#include <krb5.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

_Noreturn static void fail(const char *what)
{
    fprintf(stderr, "kv_kpasswd_peer: %s\n", what);
    exit(1);
}

static unsigned get16(const unsigned char *p) { return (unsigned)p[0] << 8 | p[1]; }

int main(int argc, char **argv)
{
    const char *keytabName = NULL, *sender = "server", *text = "", *hex = NULL;
    int result = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--keytab") == 0)
            keytabName = argv[i + 1];
        else if (strcmp(argv[i], "--sender") == 0)
            sender = argv[i + 1];
        else if (strcmp(argv[i], "--result") == 0)
            result = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--text") == 0)
            text = argv[i + 1];
        else if (strcmp(argv[i], "--hex") == 0)
            hex = argv[i + 1];
    }
    if (!keytabName)
        fail("usage: --keytab KEYTAB --sender FORM [--result N] [--text TEXT]");

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (struct sockaddr *)&a, &n) != 0)
        fail("cannot bind");
    printf("%d\n", ntohs(a.sin_port));
    fflush(stdout);

    unsigned char request[65536];
    struct sockaddr_in from;
    socklen_t fromLength = sizeof from;
    ssize_t got = recvfrom(fd, request, sizeof request, 0, (struct sockaddr *)&from, &fromLength);
    if (got < 6 || get16(request) != (unsigned)got || get16(request + 2) != 1)
        fail("not a kpasswd request");
    const size_t apLength = get16(request + 4);
    if (6 + apLength > (size_t)got)
        fail("AP-REQ beyond the request");

    krb5_context ctx;
    krb5_keytab keytab;
    krb5_auth_context ac = NULL;
    if (krb5_init_context(&ctx) != 0 || krb5_kt_resolve(ctx, keytabName, &keytab) != 0)
        fail("cannot start the library");
    krb5_data apReq = {apLength, request + 6};
    krb5_flags options = 0;
    if (krb5_rd_req(ctx, &ac, &apReq, NULL, keytab, &options, NULL) != 0)
        fail("AP-REQ refused");
    krb5_keyblock *subkey = NULL;
    krb5_auth_con_getremotesubkey(ctx, ac, &subkey);
    printf("subkey: %s\n", subkey ? "yes" : "no");
    krb5_auth_con_setflags(ctx, ac, KRB5_AUTH_CONTEXT_DO_SEQUENCE);

    krb5_data priv = {(size_t)got - 6 - apLength, request + 6 + apLength};
    krb5_data password;
    if (krb5_rd_priv(ctx, ac, &priv, &password, NULL) != 0)
        fail("KRB-PRIV refused");
    printf("password: %.*s\n", (int)password.length, (const char *)password.data);
    fflush(stdout);

    krb5_data apRep;
    if (krb5_mk_rep(ctx, ac, &apRep) != 0)
        fail("cannot make the AP-REP");

    unsigned char directional[4] = {0, 0, 0, 1};
    unsigned char server[4] = {127, 0, 0, 1};
    unsigned char other[4] = {10, 9, 8, 7};
    krb5_address address;
    memset(&address, 0, sizeof address);
    if (strcmp(sender, "empty") == 0) {
        address.addr_type = KRB5_ADDRESS_INET6;
    } else if (strcmp(sender, "directional") == 0) {
        address.addr_type = 3;
        address.address.length = 4;
        address.address.data = directional;
    } else if (strcmp(sender, "other") == 0) {
        address.addr_type = KRB5_ADDRESS_INET;
        address.address.length = 4;
        address.address.data = other;
    } else if (strcmp(sender, "server") == 0) {
        address.addr_type = KRB5_ADDRESS_INET;
        address.address.length = 4;
        address.address.data = server;
    } else if (strcmp(sender, "absent") != 0) {
        fail("unknown sender form");
    }
    krb5_auth_con_setaddrs(ctx, ac, strcmp(sender, "absent") == 0 ? NULL : &address, NULL);

    unsigned char answer[1024];
    size_t textLength = hex ? strlen(hex) / 2 : strlen(text);
    if (textLength > sizeof answer - 2)
        fail("text too long");
    answer[0] = (unsigned char)(result >> 8);
    answer[1] = (unsigned char)result;
    if (hex) {
        for (size_t i = 0; i < textLength; ++i) {
            unsigned byte = 0;
            if (sscanf(hex + 2 * i, "%2x", &byte) != 1)
                fail("bad hex");
            answer[2 + i] = (unsigned char)byte;
        }
    } else {
        memcpy(answer + 2, text, textLength);
    }
    krb5_data plain = {2 + textLength, answer};
    krb5_data sealed;
    if (krb5_mk_priv(ctx, ac, &plain, &sealed, NULL) != 0)
        fail("cannot make the KRB-PRIV");

    const size_t total = 6 + apRep.length + sealed.length;
    unsigned char *reply = malloc(total);
    reply[0] = (unsigned char)(total >> 8);
    reply[1] = (unsigned char)total;
    reply[2] = 0;
    reply[3] = 1;
    reply[4] = (unsigned char)(apRep.length >> 8);
    reply[5] = (unsigned char)apRep.length;
    memcpy(reply + 6, apRep.data, apRep.length);
    memcpy(reply + 6 + apRep.length, sealed.data, sealed.length);
    sendto(fd, reply, total, 0, (struct sockaddr *)&from, fromLength);
    free(reply);
    close(fd);
    return 0;
}
