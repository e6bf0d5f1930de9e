/*
 * Checks from C, against the installed header and library, that the status
 * names compile in a C program and name the texts users are shown.
 */
#include <kavtec/kvkrb5.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void expectText(int32_t code, const char *name, const char *text) {
    char *got = NULL;
    k5osRCString(code, &got);
    if (got == NULL || strcmp(got, text) != 0) {
        ++failures;
        printf("FAIL %s (%d): \"%s\", expected \"%s\"\n", name, (int)code, got ? got : "(null)", text);
    }
    k5Free(got);
}

int main(void) {
    expectText(K5_E_NO_MEMORY, "K5_E_NO_MEMORY", "Out of memory");
    expectText(K5_E_REALM_NOT_CONFIGURED, "K5_E_REALM_NOT_CONFIGURED", "Realm is not configured.");
    expectText(K5_KDC_ERR_PREAUTH_FAILED, "K5_KDC_ERR_PREAUTH_FAILED", "KDC: Preauthentication failed");
    expectText(K5_SOCK_ECONNREFUSED, "K5_SOCK_ECONNREFUSED", "WINSOCK: Connection refused");
    expectText(K5_TEXT_CAPTION, "K5_TEXT_CAPTION", "Lumetra Kavtec");
    return failures == 0 ? 0 : 1;
}
