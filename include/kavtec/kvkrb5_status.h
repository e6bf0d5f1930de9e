/*
 * kvkrb5_status.h - the status codes of the Kerberos and crypto libraries.
 * Included by kvkrb5.h.
 *
 * A status is a signed 32-bit number, 0 for success. One numbering serves
 * both libraries and the programs over them, and a code is also the number
 * of its message text: k5osRCString(code) gives the text quoted beside it
 * here. A code shown with no text of its own falls back to the text of
 * 10000 when it lies in 10000-11999 and to the text of 103 otherwise.
 *
 * The message table inside the library is the source of the texts; a test
 * checks that every code here has the text quoted beside it and that every
 * entry of the table has its name here.
 */
#ifndef KAVTEC_KVKRB5_STATUS_H
#define KAVTEC_KVKRB5_STATUS_H

#define K5_OK 0 /* success */

/* Protocol errors: the error code of a KRB-ERROR from a KDC or a server,
 * passed on unchanged (RFC 4120 numbering and names). */
#define K5_KDC_ERR_NAME_EXP 1 /* "KDC: Client's entry in DB expired" */
#define K5_KDC_ERR_SERVICE_EXP 2 /* "KDC: Server's entry in DB expired" */
#define K5_KDC_ERR_BAD_PVNO 3 /* "KDC: Requested protocol version not supported" */
#define K5_KDC_ERR_C_OLD_MAST_KVNO 4 /* "KDC: Client's key encrypted in old master key" */
#define K5_KDC_ERR_S_OLD_MAST_KVNO 5 /* "KDC: Server's key encrypted in old master key" */
#define K5_KDC_ERR_C_PRINCIPAL_UNKNOWN 6 /* "KDC: Client principal not found in Kerberos database" */
#define K5_KDC_ERR_S_PRINCIPAL_UNKNOWN 7 /* "KDC: Server principal not found in Kerberos database" */
#define K5_KDC_ERR_PRINCIPAL_NOT_UNIQUE 8 /* "KDC: Multiple entries in Kerberos database" */
#define K5_KDC_ERR_NULL_KEY 9 /* "KDC: The Client or Server has a null key" */
#define K5_KDC_ERR_CANNOT_POSTDATE 10 /* "KDC: Ticket ineligible for postdating" */
#define K5_KDC_ERR_NEVER_VALID 11 /* "KDC: Requested start-time greater than end-time" */
#define K5_KDC_ERR_POLICY 12 /* "KDC: KDC policy rejects request" */
#define K5_KDC_ERR_BADOPTION 13 /* "KDC: KDC can't do requested option" */
#define K5_KDC_ERR_ETYPE_NOSUPP 14 /* "KDC: No support for encryption type" */
#define K5_KDC_ERR_SUMTYPE_NOSUPP 15 /* "KDC: No support for checksum type" */
#define K5_KDC_ERR_PADATA_TYPE_NOSUPP 16 /* "KDC: No support for padata type" */
#define K5_KDC_ERR_TRTYPE_NOSUPP 17 /* "KDC: No support for transited type" */
#define K5_KDC_ERR_CLIENT_REVOKED 18 /* "KDC: Client's creds have been revoked" */
#define K5_KDC_ERR_SERVICE_REVOKED 19 /* "KDC: Server's creds have been revoked" */
#define K5_KDC_ERR_TGT_REVOKED 20 /* "KDC: Ticket-granting-ticket (TGT) has been revoked" */
#define K5_KDC_ERR_CLIENT_NOTYET 21 /* "KDC: Client not yet valid" */
#define K5_KDC_ERR_SERVICE_NOTYET 22 /* "KDC: Server not yet valid" */
#define K5_KDC_ERR_KEY_EXPIRED 23 /* "KDC: Password has expired" */
#define K5_KDC_ERR_PREAUTH_FAILED 24 /* "KDC: Preauthentication failed" */
#define K5_KDC_ERR_PREAUTH_REQUIRED 25 /* "KDC: Additional preauthentication required" */
#define K5_KDC_ERR_SERVER_NOMATCH 26 /* "KDC: Requested server and ticket don't match" */
#define K5_KRB_AP_ERR_BAD_INTEGRITY 31 /* "KDC: Decrypt integrity check failed. Password entered incorrectly or using wrong case." */
#define K5_KRB_AP_ERR_TKT_EXPIRED 32 /* "KDC: Ticket expired" */
#define K5_KRB_AP_ERR_TKT_NYV 33 /* "KDC: Ticket not yet valid" */
#define K5_KRB_AP_ERR_REPEAT 34 /* "KDC: Request is a replay" */
#define K5_KRB_AP_ERR_NOT_US 35 /* "KDC: The ticket is not for us" */
#define K5_KRB_AP_ERR_BADMATCH 36 /* "KDC: Ticket does not match authenticator" */
#define K5_KRB_AP_ERR_SKEW 37 /* "KDC: Difference between expected and actual ticket time is too great" */
#define K5_KRB_AP_ERR_BADADDR 38 /* "KDC: Incorrect network address" */
#define K5_KRB_AP_ERR_BADVERSION 39 /* "KDC: Protocol version mismatch" */
#define K5_KRB_AP_ERR_MSG_TYPE 40 /* "KDC: Invalid message type" */
#define K5_KRB_AP_ERR_MODIFIED 41 /* "KDC: Message stream modified" */
#define K5_KRB_AP_ERR_BADORDER 42 /* "KDC: Message order out of sequence" */
#define K5_KRB_AP_ERR_BADKEYVER 44 /* "KDC: Key version not supported" */
#define K5_KRB_AP_ERR_NOKEY 45 /* "KDC: Service key not available" */
#define K5_KRB_AP_ERR_MUT_FAIL 46 /* "KDC: Mutual authentication failed" */
#define K5_KRB_AP_ERR_BADDIRECTION 47 /* "KDC: Incorrect message direction" */
#define K5_KRB_AP_ERR_METHOD 48 /* "KDC: Alternative authentication method required" */
#define K5_KRB_AP_ERR_BADSEQ 49 /* "KDC: Incorrect sequence number in message" */
#define K5_KRB_AP_ERR_INAPP_CKSUM 50 /* "KDC: Inappropriate checksum type in message" */
#define K5_KRB_ERR_RESPONSE_TOO_BIG 52 /* no text: shown as the text of 103 */
#define K5_KRB_ERR_GENERIC 60 /* "KDC: Generic error (description in error-text supplied by server)" */
#define K5_KRB_ERR_FIELD_TOOLONG 61 /* "KDC: Field is too long" */

/* The library's own errors. */
#define K5_E_NO_MEMORY 101 /* "Out of memory" */
#define K5_E_PROGRAMMING_ERROR 102 /* "Programming error" */
#define K5_E_GENERAL_FAILURE 103 /* "General failure, not able to complete operation" */
#define K5_E_CANCELED 104 /* "Operation canceled by user" */
#define K5_E_PARAMETER_MISSING 105 /* "Required parameter not specified by user" */
#define K5_E_BAD_CONTEXT_VERSION 106 /* "Bad context version. Check to be sure that your products are compatible." */
#define K5_E_NO_CONTEXT 107 /* "No context available" */
#define K5_E_CONTEXT_INVALID 108 /* "Context not valid" */
#define K5_E_BAD_KEY_SIZE 110 /* "Key size is invalid; key must be a DES key" */
#define K5_E_INTEGRITY_FAILED 111 /* "Integrity check failed. Wrong password or message tampered with." */
#define K5_E_BAD_CHECKSUM_TYPE 112 /* "Invalid or unsupported checksum type" */
#define K5_E_INVALID_ARGUMENT 113 /* "Invalid Argument" */
#define K5_E_BAD_HOST_NAME 114 /* "Invalid or incomplete host name" */
#define K5_E_BAD_GMT_TIME 115 /* "Invalid GMT time format" */
#define K5_E_UNSUPPORTED_TYPE 116 /* "Unsupported cache or key type" */
#define K5_E_END_OF_FILE 117 /* "End of file" */
#define K5_E_SYSTEM_FAILURE 118 /* "System failure. Please contact CORVANE's technical support." */
#define K5_E_INTERNAL 119 /* "K5_E_INTERNAL. Please contact CORVANE's technical support." */
#define K5_E_BAD_PRINCIPAL_FORMAT 120 /* "Illegal principal name format" */
#define K5_E_NO_SECOND_TICKET 121 /* "Operation requires missing second credentials ticket" */
#define K5_E_NOT_KDC_REPLY 123 /* "Response is not a KDC reply" */
#define K5_E_WRONG_ENCRYPTION_TYPE 124 /* "Reply is encrypted in wrong encryption type" */
#define K5_E_UNSUPPORTED_ENCTYPE 125 /* "Encryption type is not supported" */
#define K5_E_UNSUPPORTED_KEYTYPE 126 /* "Key type is not supported" */
#define K5_E_NO_REALM_TICKET 127 /* "No ticket from client's realm" */
#define K5_E_REPLY_MODIFIED 128 /* "The KDC reply was modified. Make sure the time on the two hosts is synchronized." */
#define K5_E_WRONG_MESSAGE_TYPE 129 /* "Reply does not contain expected message type; possibly modified in transit." */
#define K5_E_NO_TICKET 130 /* "Creating request using session key requires a ticket." */
#define K5_E_CONNECTION_ABORTED 131 /* "Connection aborted" */
#define K5_E_SENDAUTH_BAD_AUTH_VERSION 132 /* "SENDAUTH: Sending authentication using bad authentication version" */
#define K5_E_SENDAUTH_BAD_APP_VERSION 133 /* "SENDAUTH: Sending authentication using bad application version" */
#define K5_E_SENDAUTH_BAD_RESPONSE 134 /* "SENDAUTH: Bad server response to send authentication" */
#define K5_E_SENDAUTH_REJECTED 135 /* "SENDAUTH: Authentication credentials were rejected" */
#define K5_E_SENDAUTH_MUTUAL_FAILED 136 /* "SENDAUTH: Mutual authentication failed. Invalid server credentials" */
#define K5_E_UNSUPPORTED_CHECKSUM 137 /* "Unsupported checksum type" */
#define K5_E_INAPPROPRIATE_CHECKSUM 138 /* "Inappropriate checksum type in a safe message" */
#define K5_E_MESSAGE_SKEW 139 /* "Difference of expected and actual message time is too great. May need to resynchronize time between hosts." */
#define K5_E_BAD_ADDRESS 140 /* "Incorrect network address. Address in message is not consistant or does not match." */
#define K5_E_OUT_OF_SEQUENCE 141 /* "Message sequence is out of order." */
#define K5_E_MESSAGE_MODIFIED 142 /* "Message stream modified." */
#define K5_E_REPLAY 143 /* "Reply is a repeated replay." */
#define K5_E_PREAUTH_NEEDS_KEY 144 /* "Preauthentication requires a key." */
#define K5_E_BAD_PREAUTH_TYPE 145 /* "Invalid or unsupported preauthentication type." */
#define K5_E_PREAUTH_FAILED 146 /* "Preauthentication failed" */
#define K5_E_KT_BAD_NAME 147 /* "Malformed keytable name. Format is 'type:name'" */
#define K5_E_KT_UNKNOWN_TYPE 148 /* "Keytable type is not found in registered keytable list" */
#define K5_E_KT_TYPE_EXISTS 149 /* "Keytable type already registered" */
#define K5_E_KT_NOT_FOUND 150 /* "Can't find keytable entry" */
#define K5_E_KT_CANT_OPEN 151 /* "Can't open keytable" */
#define K5_E_KT_CANT_READ 152 /* "Can't read keytable" */
#define K5_E_KT_CANT_WRITE 153 /* "Can't write to keytable" */
#define K5_E_KT_CLOSE 154 /* "Keytable close error" */
#define K5_E_KT_BAD_VERSION 155 /* "Keytable version number mismatch. Table may be too old or too new." */
#define K5_E_KT_END 156 /* "Keytable End Of File" */
#define K5_E_PRINCIPAL_MISMATCH 157 /* "Credentials principal does not match TGT principal." */
#define K5_E_BAD_FLAGS 158 /* "Invalid operation flags" */
#define K5_E_REALM_MISMATCH 159 /* "Realm mismatch while getting TGT" */
#define K5_E_NO_DEFAULT_REALM 160 /* "No default realm in the configuration file" */
#define K5_E_NO_REALMS_FILE 161 /* "Realms configuration file not found" */
#define K5_E_REALM_NOT_CONFIGURED 162 /* "Realm is not configured." */
#define K5_E_CONFIG_READ 163 /* "Error reading configuration file" */
#define K5_E_CONFIG_FORMAT 164 /* "Bad realms configuration file format" */
#define K5_E_NO_TRANSLATION_FILE 165 /* "No realms translation file name in the configuration file" */
#define K5_E_TRANSLATION_FILE_OPEN 166 /* "Error opening host-to-realm translation file" */
#define K5_E_OPTION_NOT_FOUND 167 /* "Configuration option not found. Verify that the fields in the set defaults option have valid entries in them." */
#define K5_E_BAD_ADDRESS_TYPE 168 /* "Type of full IP address not supported; possibly malformed address" */
#define K5_E_NO_LOCAL_ADDRESS 169 /* "Can't find local IP address" */
#define K5_E_SOCKETS_STARTUP 170 /* "General communication error; Winsock startup failed." */
#define K5_E_UNKNOWN_REALM 171 /* "Unknown realm" */
#define K5_E_SELECT 172 /* "Communication error on Winsock select. Retry later." */
#define K5_E_KDC_UNREACHABLE 173 /* "KDC unreachable. Retry later." */
#define K5_E_NO_SOCKET 174 /* "Communication error; can't create socket. Retry later." */
#define K5_E_READ 175 /* "Communication error; can't read message. Retry later." */
#define K5_E_WRITE 176 /* "Communication error; can't write message. Retry later." */
#define K5_E_PASSWORD_READ 177 /* "Failure to read password" */
#define K5_E_FILE_CREATE 178 /* "Cannot create file. Verify that path and filename are valid." */
#define K5_E_FILE_OPEN 179 /* "Cannot open file. Verify that path, filename or file properties are valid." */
#define K5_E_PASSWORD_MISMATCH 180 /* "New password and verification entry do not match." */
#define K5_E_CRED_NOT_FOUND 181 /* "Credentials ticket not found" */
#define K5_E_CC_CREATE 182 /* "Can't create credentials cache" */
#define K5_E_CC_OPEN 183 /* "Can't open credentials cache" */
#define K5_E_CC_CLOSE 184 /* "Error closing credentials cache" */
#define K5_E_CC_READ 185 /* "Error reading credentials cache" */
#define K5_E_CC_WRITE 186 /* "Error writing to credentials cache" */
#define K5_E_CC_ACCESS 187 /* "Error accessing data in credentials cache" */
#define K5_E_RC_REQUIRED 188 /* "Replay cache required for operation" */
#define K5_E_RC_RECOVER 189 /* "Can't recover replay cache or replay cache does not exist" */
#define K5_E_BAD_NAME_TYPE 190 /* "Unsupported server name type" */
#define K5_E_UNKNOWN_HOST_REALM 191 /* "Unknown host realm" */
#define K5_E_ASN1_END_OF_TAG 192 /* "ASN.1: End of TAG expected" */
#define K5_E_ASN1_END_OF_OPTIONAL 193 /* "ASN.1: End of optional tag expected" */
#define K5_E_ASN1_END_OF_SEQUENCE 194 /* "ASN.1: End of sequence expected" */
#define K5_E_ASN1_END_OF_APPLICATION 195 /* "ASN.1: End of application message expected" */
#define K5_E_ASN1_MESSAGE_TYPE 196 /* "ASN.1: Invalid message type" */
#define K5_E_ASN1_SEQUENCE 197 /* "ASN.1: Invalid sequence" */
#define K5_E_ASN1_SIZE 198 /* "ASN.1: Invalid message or submessage size" */
#define K5_E_ASN1_TAG 199 /* "ASN.1: Invalid tag" */
#define K5_E_ASN1_PAST_END 200 /* "ASN.1: Trying to read past end of message buffer" */
#define K5_E_ASN1_APPLICATION_TAG 201 /* "ASN.1: Invalid application tag in message" */
#define K5_E_ASN1_STRING 202 /* "ASN.1: Invalid string format" */
#define K5_E_ASN1_VERSION 203 /* "ASN.1: Invalid version number in message" */
#define K5_E_ASN1_INTEGER 204 /* "ASN.1: Invalid integer format" */
#define K5_E_ASN1_OCTET_STRING 205 /* "ASN.1: Invalid octet string format" */
#define K5_E_ASN1_BIT_STRING 206 /* "ASN.1: Invalid bit string format" */
#define K5_E_ASN1_BIT_STRING_SIZE 207 /* "ASN.1: Invalid bit string size" */
#define K5_E_ASN1_TIME 208 /* "ASN.1: Invalid time format" */
#define K5_E_SERVER_NOT_FOUND 209 /* "Server host not found" */
#define K5_E_BAD_LIFETIME 220 /* "Malformed ticket lifetime or renewtime value" */
#define K5_E_NO_PRINCIPAL_NAME 221 /* "Required principal name is not specified" */
#define K5_E_PW_BAD_ACK 222 /* "Invalid password change acknowledgement" */
#define K5_E_PW_NOT_CHANGED 223 /* "Password was not changed" */
#define K5_E_PW_REJECTED 224 /* "Server returned: bad password; password not changed" */
#define K5_E_PW_BAD_APP_CODE 225 /* "Protocol error; server returned a bad application code" */
#define K5_E_NO_CACHE_NAME 226 /* "No credentials cache name in the configuration file" */
#define K5_E_NO_CONFIG_PRINCIPAL 227 /* "No principal name in the configuration file" */
#define K5_E_SOCKETS_LOAD 228 /* "Can't load winsock" */
#define K5_E_SOCKETS_INIT 229 /* "Can't initialize winsock properly" */
#define K5_E_NOT_CONFIGURED 230 /* "Lumetra Kavtec has not been configured properly" */
#define K5_E_CC_BAD_VERSION 231 /* "Bad credentials cache version" */
#define K5_E_NO_MEMORY_CACHES 232 /* "Can't supprt memory credential caches" */
#define K5_E_MEMORY_CACHE_FULL 233 /* "Can't expand the memory credentials cache" */
#define K5_E_PASSWORD_REQUIRED 234 /* "Password is required. Please type your password." */
#define K5_E_MESSAGE_TOO_LARGE 235 /* "The server sent a message larger than the 1 MiB accepted" */
#define K5_E_WEAK_TYPE_REFUSED 236 /* "rc4-hmac is a weak encryption type: it is used only with a realm whose AllowWeakCrypto is set to 1" */
#define K5_E_NO_AUTH_CONTEXT 237 /* no text: shown as the text of 103 */
#define K5_E_KDC_REPLY_SKEW 238 /* "Difference between expected and actual KDC reply time is too great" */
#define K5_E_VERSION4_REPLY 239 /* no text: shown as the text of 103 */

/* Not errors: other texts of the message table (captions, formats, unit
 * letters), looked up with k5osRCString like the codes. */
#define K5_TEXT_HOST_SERVICE 1001 /* "host" */
#define K5_TEXT_CAPTION 1002 /* "Lumetra Kavtec" */
#define K5_TEXT_PASSWORD_SERVER_SAYS 1006 /* "The password server returned this message: %s" */
#define K5_TEXT_WEEKS 1007 /* "%ldw" */
#define K5_TEXT_DAYS 1008 /* "%ldd" */
#define K5_TEXT_HOURS 1009 /* "%ldh" */
#define K5_TEXT_MINUTES 1010 /* "%ldm" */
#define K5_TEXT_SECONDS 1011 /* "%lds" */
#define K5_TEXT_UNIT_LETTERS 1012 /* "wdhms" */

/* Socket errors in the historic Windows Sockets numbering: 10000 plus the
 * error, and 11001-11004 for the resolver. */
#define K5_SOCK_BASE 10000 /* "WINSOCK: Unable to complete session" */
#define K5_SOCK_EINTR 10004 /* no text: shown as the text of 10000 */
#define K5_SOCK_EBADF 10009 /* no text: shown as the text of 10000 */
#define K5_SOCK_EACCES 10013 /* no text: shown as the text of 10000 */
#define K5_SOCK_EFAULT 10014 /* "WINSOCK: Incorrect argument" */
#define K5_SOCK_EINVAL 10022 /* "WINSOCK: Socket not bound to address" */
#define K5_SOCK_EMFILE 10024 /* "WINSOCK: Out of file descriptors and system resources" */
#define K5_SOCK_EWOULDBLOCK 10035 /* "WINSOCK: Blocking call, cannot be completed immediately" */
#define K5_SOCK_EINPROGRESS 10036 /* "WINSOCK: Winsock busy" */
#define K5_SOCK_EALREADY 10037 /* no text: shown as the text of 10000 */
#define K5_SOCK_ENOTSOCK 10038 /* "WINSOCK: Bad socket" */
#define K5_SOCK_EDESTADDRREQ 10039 /* "WINSOCK: Destination address required" */
#define K5_SOCK_EMSGSIZE 10040 /* "WINSOCK: Data gram too large for buffer" */
#define K5_SOCK_EPROTOTYPE 10041 /* "WINSOCK: Protocol type incompatible with socket" */
#define K5_SOCK_ENOPROTOOPT 10042 /* no text: shown as the text of 10000 */
#define K5_SOCK_EPROTONOSUPPORT 10043 /* "WINSOCK: Protocol unsupported" */
#define K5_SOCK_ESOCKTNOSUPPORT 10044 /* "WINSOCK: Socket type unsupported" */
#define K5_SOCK_EOPNOTSUPP 10045 /* no text: shown as the text of 10000 */
#define K5_SOCK_EAFNOSUPPORT 10047 /* "WINSOCK: Address family unsupported" */
#define K5_SOCK_EADDRINUSE 10048 /* "WINSOCK: Local IP address already in use by another host" */
#define K5_SOCK_EADDRNOTAVAIL 10049 /* "WINSOCK: Address not available from local machine" */
#define K5_SOCK_ENETDOWN 10050 /* "WINSOCK: Network subsystem failure" */
#define K5_SOCK_ENETUNREACH 10051 /* "WINSOCK: Network cannot be reached" */
#define K5_SOCK_ENETRESET 10052 /* "WINSOCK: Network subsystem reset" */
#define K5_SOCK_ECONNABORTED 10053 /* "WINSOCK: Connection aborted" */
#define K5_SOCK_ECONNRESET 10054 /* "WINSOCK: Connection reset" */
#define K5_SOCK_ENOBUFS 10055 /* "WINSOCK: Out of buffer space" */
#define K5_SOCK_EISCONN 10056 /* "WINSOCK: Socket is already connected" */
#define K5_SOCK_ENOTCONN 10057 /* "WINSOCK: Socket not connected" */
#define K5_SOCK_ESHUTDOWN 10058 /* "WINSOCK: Socket shut down" */
#define K5_SOCK_ETIMEDOUT 10060 /* "WINSOCK: Connection timed out" */
#define K5_SOCK_ECONNREFUSED 10061 /* "WINSOCK: Connection refused" */
#define K5_SOCK_ENAMETOOLONG 10063 /* "WINSOCK: Host name too long" */
#define K5_SOCK_EHOSTDOWN 10064 /* "WINSOCK: Host down" */
#define K5_SOCK_EHOSTUNREACH 10065 /* "WINSOCK: Host unreachable" */
#define K5_SOCK_NOT_INITIALISED 10093 /* "WINSOCK: Winsock API not initialized" */
#define K5_SOCK_HOST_NOT_FOUND 11001 /* "WINSOCK: Host not found; verify host name or IP address." */
#define K5_SOCK_TRY_AGAIN 11002 /* no text: shown as the text of 10000 */
#define K5_SOCK_NO_RECOVERY 11003 /* "WINSOCK: Unrecoverable error" */
#define K5_SOCK_NO_DATA 11004 /* "WINSOCK: Session disconnected or down; no valid data available" */

#endif
