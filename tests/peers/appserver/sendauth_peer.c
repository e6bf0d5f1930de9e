/*
 * kv_sendauth_peer: the server side of sendauth on TCP, built on the peer's
 * own Kerberos library, for one connection on 127.0.0.1:
 *
 *   kv_sendauth_peer --keytab KEYTAB [--privs N] [--canary]
 *                    [--changepw KRB5_CONF [--refuse TEXT]] [--fault MODE]
 *
 * Prints the port it listens on as the first line of standard output, then
 * (after the connection ends) what it saw, one "name: value" line each.
 *
 * The client sends one length-prefixed AP-REQ (no version exchange). The
 * peer checks it with the keytab, answers with an AP-REP when the client
 * asked for mutual authentication, and then:
 *   --privs N     reads N length-prefixed KRB-PRIV messages (sequence
 *                 numbers checked) and answers each with a KRB-PRIV holding
 *                 "echo:" and the user data;
 *   --canary      (without mutual authentication) writes 4 bytes "CNRY"
 *                 after the AP-REQ, which the client must leave unread;
 *   --changepw    acts as a "V5CPWS01" password server: reads the CHANGEPW
 *                 command and the new password (both with the client's first
 *                 sequence number), changes the client's password in the
 *                 realm's database with kadmin.heimdal -l, answers 8 zero
 *                 bytes, or with --refuse a refusal carrying TEXT;
 *   --fault MODE  answers the first message after the AP-REQ (or the AP-REQ
 *                 itself when mutual authentication is asked) with: truncated
 *                 (a prefix announcing 100 bytes, 10 sent, then close),
 *                 garbage (a framed message of random bytes), overlong (a
 *                 prefix announcing 2 GB, 16 bytes, then silence), silent
 *                 (nothing at all until the client closes).
 */
#include <krb5.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static krb5_context context;

static int fail(const char *what, krb5_error_code code)
{
    const char *text = code ? krb5_get_error_message(context, code) : "";
    printf("error: %s: %s (%d)\n", what, text, (int)code);
    fflush(stdout);
    return 1;
}

static int read_all(int fd, void *buffer, size_t length)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(fd, (char *)buffer + got, length - got);
        if (n <= 0)
            return -1;
        got += (size_t)n;
    }
    return 0;
}

static int write_all(int fd, const void *buffer, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = write(fd, (const char *)buffer + sent, length - sent);
        if (n <= 0)
            return -1;
        sent += (size_t)n;
    }
    return 0;
}

static int read_message(int fd, krb5_data *out)
{
    uint32_t prefix;
    if (read_all(fd, &prefix, 4) != 0)
        return -1;
    uint32_t length = ntohl(prefix);
    if (length > 1 << 20)
        return -1;
    if (krb5_data_alloc(out, length) != 0)
        return -1;
    if (read_all(fd, out->data, length) != 0) {
        krb5_data_free(out);
        return -1;
    }
    return 0;
}

static int write_message(int fd, const krb5_data *data)
{
    uint32_t prefix = htonl((uint32_t)data->length);
    if (write_all(fd, &prefix, 4) != 0)
        return -1;
    return write_all(fd, data->data, data->length);
}

/* Answers with a fault instead of the expected message; 1 when done. */
static int fault(int fd, const char *mode)
{
    if (!mode)
        return 0;
    printf("fault: %s\n", mode);
    if (strcmp(mode, "truncated") == 0) {
        uint32_t prefix = htonl(100);
        write_all(fd, &prefix, 4);
        write_all(fd, "0123456789", 10);
    } else if (strcmp(mode, "garbage") == 0) {
        unsigned char junk[64];
        for (size_t i = 0; i < sizeof junk; i++)
            junk[i] = (unsigned char)(i * 37 + 11);
        krb5_data d = {sizeof junk, junk};
        write_message(fd, &d);
    } else if (strcmp(mode, "overlong") == 0) {
        uint32_t prefix = htonl(0x7ffffff0u);
        write_all(fd, &prefix, 4);
        write_all(fd, "0123456789abcdef", 16);
    }
    /* Then silence until the client gives up and closes. */
    char c;
    while (read(fd, &c, 1) > 0) {
    }
    return 1;
}

static int change_password(const char *conf, krb5_principal client, const char *password)
{
    char *name = NULL;
    if (krb5_unparse_name(context, client, &name) != 0)
        return -1;
    char config[4096], pw[4096];
    snprintf(config, sizeof config, "--config-file=%s", conf);
    snprintf(pw, sizeof pw, "--password=%s", password);
    pid_t pid = fork();
    if (pid == 0) {
        execlp("kadmin.heimdal", "kadmin.heimdal", config, "-l", "cpw", pw, name, (char *)NULL);
        _exit(127);
    }
    krb5_xfree(name);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

static uint32_t get32(const unsigned char *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

/* The CHANGEPW command: 3 components, "CHANGEPW", old, new. */
static int parse_command(const krb5_data *d, char *old_pw, char *new_pw, size_t room)
{
    const unsigned char *p = d->data;
    size_t n = d->length, at = 0;
    if (n < 8 || get32(p) != 3)
        return -1;
    at = 4;
    char *outs[3] = {NULL, old_pw, new_pw};
    for (int i = 0; i < 3; i++) {
        if (at + 4 > n)
            return -1;
        uint32_t len = get32(p + at);
        at += 4;
        if (len > n - at || (i > 0 && len >= room))
            return -1;
        if (i == 0 && (len != 8 || memcmp(p + at, "CHANGEPW", 8) != 0))
            return -1;
        if (i > 0) {
            memcpy(outs[i], p + at, len);
            outs[i][len] = 0;
        }
        at += len;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *keytab_name = NULL, *changepw = NULL, *refuse = NULL, *fault_mode = NULL;
    int privs = 0, canary = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--keytab") == 0 && i + 1 < argc)
            keytab_name = argv[++i];
        else if (strcmp(argv[i], "--privs") == 0 && i + 1 < argc)
            privs = atoi(argv[++i]);
        else if (strcmp(argv[i], "--canary") == 0)
            canary = 1;
        else if (strcmp(argv[i], "--changepw") == 0 && i + 1 < argc)
            changepw = argv[++i];
        else if (strcmp(argv[i], "--refuse") == 0 && i + 1 < argc)
            refuse = argv[++i];
        else if (strcmp(argv[i], "--fault") == 0 && i + 1 < argc)
            fault_mode = argv[++i];
        else {
            fprintf(stderr, "kv_sendauth_peer: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    if (!keytab_name)
        return 2;

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addr_length = sizeof addr;
    if (listener < 0 || bind(listener, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (struct sockaddr *)&addr, &addr_length) != 0)
        return 1;
    printf("%d\n", ntohs(addr.sin_port));
    fflush(stdout);
    int fd = accept(listener, NULL, NULL);
    close(listener);
    if (fd < 0)
        return 1;

    krb5_error_code code = krb5_init_context(&context);
    if (code)
        return 1;
    krb5_keytab keytab = NULL;
    if ((code = krb5_kt_resolve(context, keytab_name, &keytab)) != 0)
        return fail("keytab", code);

    krb5_data request;
    if (read_message(fd, &request) != 0)
        return fail("no AP-REQ", 0);
    printf("ap-req-bytes: %zu\n", request.length);
    krb5_auth_context auth = NULL;
    krb5_auth_con_init(context, &auth);
    krb5_auth_con_setflags(context, auth, KRB5_AUTH_CONTEXT_DO_SEQUENCE);
    krb5_auth_con_genaddrs(context, auth, fd, KRB5_AUTH_CONTEXT_GENERATE_LOCAL_ADDR);
    krb5_flags ap_options = 0;
    krb5_ticket *ticket = NULL;
    code = krb5_rd_req(context, &auth, &request, NULL, keytab, &ap_options, &ticket);
    krb5_data_free(&request);
    if (code)
        return fail("rd_req", code);
    char *client_text = NULL;
    krb5_unparse_name(context, ticket->client, &client_text);
    printf("client: %s\n", client_text);
    printf("session-keytype: %d\n", (int)ticket->ticket.key.keytype);
    int mutual = (ap_options & AP_OPTS_MUTUAL_REQUIRED) != 0;
    printf("mutual: %d\n", mutual);
    krb5_keyblock *subkey = NULL;
    krb5_auth_con_getremotesubkey(context, auth, &subkey);
    printf("subkey: %d\n", subkey != NULL);
    int32_t client_seq = 0;
    krb5_auth_con_getremoteseqnumber(context, auth, &client_seq);
    printf("client-seq: %u\n", (unsigned)client_seq);
    fflush(stdout);

    if (mutual) {
        if (fault_mode && !changepw && privs == 0 && fault(fd, fault_mode))
            goto done;
        krb5_data reply;
        if ((code = krb5_mk_rep(context, auth, &reply)) != 0)
            return fail("mk_rep", code);
        write_message(fd, &reply);
        krb5_data_free(&reply);
    } else if (canary) {
        write_all(fd, "CNRY", 4);
    }

    if (changepw) {
        krb5_data first, second, command, password;
        if (read_message(fd, &first) != 0 || read_message(fd, &second) != 0)
            return fail("the two private messages did not come", 0);
        if ((code = krb5_rd_priv(context, auth, &first, &command, NULL)) != 0)
            return fail("rd_priv command", code);
        /* Both messages carry the client's first sequence number. */
        krb5_auth_con_setremoteseqnumber(context, auth, client_seq);
        if ((code = krb5_rd_priv(context, auth, &second, &password, NULL)) != 0)
            return fail("rd_priv password", code);
        char old_pw[1024], new_pw[1024];
        if (parse_command(&command, old_pw, new_pw, sizeof new_pw) != 0)
            return fail("malformed CHANGEPW command", 0);
        printf("command: CHANGEPW\n");
        printf("second-matches: %d\n", password.length == strlen(new_pw) && memcmp(password.data, new_pw, password.length) == 0);
        fflush(stdout);
        if (fault(fd, fault_mode))
            goto done;
        unsigned char answer[1100];
        size_t answer_length = 8;
        memset(answer, 0, sizeof answer);
        if (!refuse && change_password(changepw, ticket->client, new_pw) != 0)
            refuse = "the database refused the password";
        if (refuse) {
            size_t n = strlen(refuse) > 1000 ? 1000 : strlen(refuse);
            answer[3] = 1;
            answer[8] = (unsigned char)(n >> 24);
            answer[9] = (unsigned char)(n >> 16);
            answer[10] = (unsigned char)(n >> 8);
            answer[11] = (unsigned char)n;
            memcpy(answer + 12, refuse, n);
            answer_length = 12 + n;
            printf("refused: %s\n", refuse);
        } else {
            printf("changed: 1\n");
        }
        krb5_data plain = {answer_length, answer}, sealed;
        if ((code = krb5_mk_priv(context, auth, &plain, &sealed, NULL)) != 0)
            return fail("mk_priv", code);
        write_message(fd, &sealed);
        krb5_data_free(&sealed);
        memset(old_pw, 0, sizeof old_pw);
        memset(new_pw, 0, sizeof new_pw);
    }

    for (int i = 0; i < privs; i++) {
        krb5_data sealed, plain;
        if (read_message(fd, &sealed) != 0)
            return fail("no KRB-PRIV", 0);
        code = krb5_rd_priv(context, auth, &sealed, &plain, NULL);
        krb5_data_free(&sealed);
        if (code)
            return fail("rd_priv", code);
        printf("priv: %.*s\n", (int)plain.length, (const char *)plain.data);
        fflush(stdout);
        if (i == 0 && fault(fd, fault_mode))
            goto done;
        char echo[4200];
        int n = snprintf(echo, sizeof echo, "echo:%.*s", (int)(plain.length > 4000 ? 4000 : plain.length),
                         (const char *)plain.data);
        krb5_data_free(&plain);
        krb5_data answer = {(size_t)n, echo};
        if ((code = krb5_mk_priv(context, auth, &answer, &sealed, NULL)) != 0)
            return fail("mk_priv", code);
        write_message(fd, &sealed);
        krb5_data_free(&sealed);
    }

    /* What else the client sent before it closed. */
    {
        char rest[256];
        size_t extra = 0;
        ssize_t n;
        while ((n = read(fd, rest, sizeof rest)) > 0)
            extra += (size_t)n;
        printf("extra-bytes: %zu\n", extra);
    }
done:
    printf("done: 1\n");
    fflush(stdout);
    close(fd);
    krb5_xfree(client_text);
    krb5_free_ticket(context, ticket);
    krb5_auth_con_free(context, auth);
    krb5_kt_close(context, keytab);
    krb5_free_context(context);
    return 0;
}
