/* The protocol libraries that the static libcurl archive refers to and that
 * the transport never enables: LDAP, RTMP, SCP/SFTP (libssh2) and GSS-API
 * (Kerberos/SPNEGO authentication). The transport allows only http and https
 * (CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR) and asks for no
 * Negotiate authentication, so none of these is reached; linking them would
 * make every first request load some twenty libraries (GnuTLS, Kerberos, SASL
 * and theirs) for nothing.
 *
 * Each entry stops the process if it is ever called, rather than returning a
 * made-up answer. libcurl's global set-up and clean-up call libssh2_init and
 * libssh2_exit: those succeed and do nothing.
 */
#include <stdio.h>
#include <stdlib.h>

static void notLinked(const char *name) {
  fprintf(stderr, "morvelin: %s is not linked into this program\n", name);
  abort();
}

#define UNUSED_ENTRY(name) \
  void name(void);         \
  void name(void) { notLinked(#name); }

/* librtmp */
UNUSED_ENTRY(RTMP_Alloc)
UNUSED_ENTRY(RTMP_Close)
UNUSED_ENTRY(RTMP_Connect1)
UNUSED_ENTRY(RTMP_ConnectStream)
UNUSED_ENTRY(RTMP_Free)
UNUSED_ENTRY(RTMP_Init)
UNUSED_ENTRY(RTMP_Read)
UNUSED_ENTRY(RTMP_SetBufferMS)
UNUSED_ENTRY(RTMP_SetupURL)
UNUSED_ENTRY(RTMP_Write)
/* libssh2 */
UNUSED_ENTRY(libssh2_agent_connect)
UNUSED_ENTRY(libssh2_agent_disconnect)
UNUSED_ENTRY(libssh2_agent_free)
UNUSED_ENTRY(libssh2_agent_get_identity)
UNUSED_ENTRY(libssh2_agent_init)
UNUSED_ENTRY(libssh2_agent_list_identities)
UNUSED_ENTRY(libssh2_agent_userauth)
UNUSED_ENTRY(libssh2_channel_free)
UNUSED_ENTRY(libssh2_channel_read_ex)
UNUSED_ENTRY(libssh2_channel_send_eof)
UNUSED_ENTRY(libssh2_channel_wait_closed)
UNUSED_ENTRY(libssh2_channel_wait_eof)
UNUSED_ENTRY(libssh2_channel_write_ex)
UNUSED_ENTRY(libssh2_hostkey_hash)
UNUSED_ENTRY(libssh2_knownhost_add)
UNUSED_ENTRY(libssh2_knownhost_checkp)
UNUSED_ENTRY(libssh2_knownhost_del)
UNUSED_ENTRY(libssh2_knownhost_free)
UNUSED_ENTRY(libssh2_knownhost_get)
UNUSED_ENTRY(libssh2_knownhost_init)
UNUSED_ENTRY(libssh2_knownhost_readfile)
UNUSED_ENTRY(libssh2_knownhost_writefile)
UNUSED_ENTRY(libssh2_scp_recv2)
UNUSED_ENTRY(libssh2_scp_send64)
UNUSED_ENTRY(libssh2_session_abstract)
UNUSED_ENTRY(libssh2_session_block_directions)
UNUSED_ENTRY(libssh2_session_callback_set)
UNUSED_ENTRY(libssh2_session_disconnect_ex)
UNUSED_ENTRY(libssh2_session_flag)
UNUSED_ENTRY(libssh2_session_free)
UNUSED_ENTRY(libssh2_session_handshake)
UNUSED_ENTRY(libssh2_session_hostkey)
UNUSED_ENTRY(libssh2_session_init_ex)
UNUSED_ENTRY(libssh2_session_last_errno)
UNUSED_ENTRY(libssh2_session_last_error)
UNUSED_ENTRY(libssh2_session_method_pref)
UNUSED_ENTRY(libssh2_session_set_blocking)
UNUSED_ENTRY(libssh2_sftp_close_handle)
UNUSED_ENTRY(libssh2_sftp_init)
UNUSED_ENTRY(libssh2_sftp_last_error)
UNUSED_ENTRY(libssh2_sftp_mkdir_ex)
UNUSED_ENTRY(libssh2_sftp_open_ex)
UNUSED_ENTRY(libssh2_sftp_read)
UNUSED_ENTRY(libssh2_sftp_readdir_ex)
UNUSED_ENTRY(libssh2_sftp_rename_ex)
UNUSED_ENTRY(libssh2_sftp_rmdir_ex)
UNUSED_ENTRY(libssh2_sftp_seek64)
UNUSED_ENTRY(libssh2_sftp_shutdown)
UNUSED_ENTRY(libssh2_sftp_stat_ex)
UNUSED_ENTRY(libssh2_sftp_statvfs)
UNUSED_ENTRY(libssh2_sftp_symlink_ex)
UNUSED_ENTRY(libssh2_sftp_unlink_ex)
UNUSED_ENTRY(libssh2_sftp_write)
UNUSED_ENTRY(libssh2_userauth_authenticated)
UNUSED_ENTRY(libssh2_userauth_keyboard_interactive_ex)
UNUSED_ENTRY(libssh2_userauth_list)
UNUSED_ENTRY(libssh2_userauth_password_ex)
UNUSED_ENTRY(libssh2_userauth_publickey_fromfile_ex)
/* libgssapi_krb5 */
UNUSED_ENTRY(gss_delete_sec_context)
UNUSED_ENTRY(gss_display_name)
UNUSED_ENTRY(gss_display_status)
UNUSED_ENTRY(gss_import_name)
UNUSED_ENTRY(gss_init_sec_context)
UNUSED_ENTRY(gss_inquire_context)
UNUSED_ENTRY(gss_release_buffer)
UNUSED_ENTRY(gss_release_name)
UNUSED_ENTRY(gss_unwrap)
UNUSED_ENTRY(gss_wrap)
/* libldap */
UNUSED_ENTRY(ldap_abandon_ext)
UNUSED_ENTRY(ldap_err2string)
UNUSED_ENTRY(ldap_free_urldesc)
UNUSED_ENTRY(ldap_get_attribute_ber)
UNUSED_ENTRY(ldap_get_dn_ber)
UNUSED_ENTRY(ldap_get_option)
UNUSED_ENTRY(ldap_init_fd)
UNUSED_ENTRY(ldap_memfree)
UNUSED_ENTRY(ldap_msgfree)
UNUSED_ENTRY(ldap_msgtype)
UNUSED_ENTRY(ldap_parse_result)
UNUSED_ENTRY(ldap_parse_sasl_bind_result)
UNUSED_ENTRY(ldap_pvt_url_scheme2proto)
UNUSED_ENTRY(ldap_result)
UNUSED_ENTRY(ldap_sasl_bind)
UNUSED_ENTRY(ldap_search_ext)
UNUSED_ENTRY(ldap_set_option)
UNUSED_ENTRY(ldap_start_tls)
UNUSED_ENTRY(ldap_unbind_ext)
UNUSED_ENTRY(ldap_url_parse)
/* liblber */
UNUSED_ENTRY(ber_bvfree)
UNUSED_ENTRY(ber_free)
UNUSED_ENTRY(ber_memfree)
UNUSED_ENTRY(ber_memvfree)
UNUSED_ENTRY(ber_sockbuf_add_io)

/* GSS-API's name type for "service@host" names: a data object, never read. */
void *GSS_C_NT_HOSTBASED_SERVICE = NULL;

int libssh2_init(int flags);
int libssh2_init(int flags) {
  (void)flags;
  return 0;
}

void libssh2_exit(void);
void libssh2_exit(void) {}

const char *libssh2_version(int required);
const char *libssh2_version(int required) {
  (void)required;
  return NULL;
}
