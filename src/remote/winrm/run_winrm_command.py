#!/usr/bin/python3
"""Runs one command on a Windows host over WinRM with pywinrm.

The password comes from the MORVELIN_WINRM_PASSWORD environment variable so
that it never shows in the process list.
"""
import os
import sys
import warnings

# urllib3 complains about the OpenSSL build on some interpreters; that noise
# must not reach the caller, who reads stderr.
os.environ["PYTHONWARNINGS"] = "ignore::UserWarning:urllib3"
warnings.filterwarnings("ignore", category=UserWarning, module="urllib3")
try:
    from urllib3.exceptions import NotOpenSSLWarning  # noqa: E402

    warnings.simplefilter("ignore", NotOpenSSLWarning)
except Exception:  # pylint: disable=broad-except
    pass


def _is_urllib3_noise(line):
    return "NotOpenSSLWarning" in line or ("urllib3" in line and "OpenSSL" in line)


class _FilteredStderr(object):
    def __init__(self, inner):
        self._inner = inner

    def write(self, text):
        kept = [l for l in text.splitlines(True) if not _is_urllib3_noise(l)]
        return self._inner.write("".join(kept))

    def flush(self):
        self._inner.flush()

    def __getattr__(self, name):
        return getattr(self._inner, name)


sys.stderr = _FilteredStderr(sys.stderr)
sys.tracebacklimit = 0

# NTLM needs MD4, which OpenSSL 3 keeps in its legacy provider; the
# cryptography package loads that provider into the process when its binding
# starts. Over HTTPS that happens anyway, over plain HTTP it must be asked for.
try:
    from cryptography.hazmat.bindings.openssl.binding import Binding  # noqa: E402

    Binding()
except Exception:  # pylint: disable=broad-except
    pass

import argparse  # noqa: E402
import base64  # noqa: E402
import json  # noqa: E402
import re  # noqa: E402
import tempfile  # noqa: E402

PASSWORD_ENV = "MORVELIN_WINRM_PASSWORD"
GATEWAY_BUNDLE = os.path.join(tempfile.gettempdir(), "morvelin-gw-ca-cert-store-bundle.pem")
SERVER_PATTERN = re.compile(
    r"^((?P<scheme>http[s]?)://)?(?P<host>[^:/]+)(:(?P<port>\d+))?(?P<path>(/)?(wsman)?)?", re.IGNORECASE)


def extract_domain(dn):
    text = dn.strip()
    if not text:
        return ""
    upper = text.upper()
    if "DC=" in upper:
        for piece in upper.split(","):
            piece = piece.strip()
            if piece.startswith("DC=") and piece[3:].strip():
                return piece[3:].strip()
    if "." in text:
        label = text.split(".")[0].upper()
        if label:
            return label
    return upper


def normalize_username(name):
    if "\\" in name:
        domain, user = name.split("\\", 1)
        domain, user = domain.strip(), user.strip()
        if not domain or not user or domain == ".":
            return name
        if "DC=" in domain.upper() or "." in domain:
            domain = extract_domain(domain)
        else:
            domain = domain.upper()
    elif "@" in name:
        user, domain = name.split("@", 1)
        user, domain = user.strip(), domain.strip()
        if not user or not domain:
            return name
        domain = extract_domain(domain)
    else:
        return name
    return "%s\\%s" % (domain, user)


def parse_args():
    p = argparse.ArgumentParser(description="Run a command on a Windows host over WinRM.")
    p.add_argument("--server", help="host, host:port, or http(s) URL")
    p.add_argument("--port", type=int, help="WinRM port")
    p.add_argument("--username", help="user name")
    p.add_argument("--password", help="password (default: $%s)" % PASSWORD_ENV)
    p.add_argument("--command", help="command to run")
    p.add_argument("--shell", default="PowerShell", help="CMD or PowerShell")
    p.add_argument("--transport", default="ntlm", help="pywinrm transport")
    p.add_argument("--secure", default="false", help="true for HTTPS")
    p.add_argument("--certificate", help="base64 of the CA certificate in PEM")
    p.add_argument("--read-command-stdin", action="store_true", help="feed this script's stdin to the command")
    p.add_argument("--result-json", action="store_true", help="print one JSON result line")
    p.add_argument("--skip-cert-validation", action="store_true",
                   help="connect over HTTPS without verifying the host's certificate")
    return p.parse_args()


def build_url(server, port, secure):
    m = SERVER_PATTERN.match(server)
    host = m.group("host") if m else server
    scheme = "https" if secure else "http"
    default = 5986 if secure else 5985
    if port is not None:
        resolved = port
    elif m and m.group("port"):
        try:
            resolved = int(m.group("port"))
        except ValueError:
            resolved = default
    else:
        resolved = default
    if resolved == 5985 and secure:
        resolved = 5986
    elif resolved == 5986 and not secure:
        resolved = 5985
    path = "wsman"
    if m and m.group("path") and m.group("path").strip("/"):
        path = m.group("path").strip("/")
    return "%s://%s:%d/%s" % (scheme, host, resolved, path), host, resolved, scheme


def check_encoded_command(command):
    fields = command.split()
    if len(fields) != 5:
        raise ValueError("expected powershell.exe -NoProfile -NonInteractive -EncodedCommand <payload>")
    if fields[0].lower() not in ("powershell.exe", "powershell"):
        raise ValueError("expected powershell.exe as the command executable")
    if fields[1].lower() != "-noprofile" or fields[2].lower() != "-noninteractive":
        raise ValueError("expected -NoProfile -NonInteractive before -EncodedCommand")
    if fields[3].lower() != "-encodedcommand":
        raise ValueError("expected -EncodedCommand")
    if not fields[4]:
        raise ValueError("EncodedCommand payload is empty")
    return fields


def run_with_input(session, command, data):
    protocol = session.protocol
    if not hasattr(protocol, "send_command_input"):
        raise RuntimeError("send_command_input is required; install pywinrm==0.5.0")
    fields = check_encoded_command(command)
    shell_id = protocol.open_shell()
    command_id = None
    try:
        command_id = protocol.run_command(shell_id, fields[0], fields[1:], skip_cmd_shell=True)
        # The input already ends with a line feed; marking its end can make
        # PowerShell stop before it has read everything.
        protocol.send_command_input(shell_id, command_id, data, end=False)
        out, err, code = protocol.get_command_output(shell_id, command_id)
    finally:
        try:
            if command_id is not None:
                protocol.cleanup_command(shell_id, command_id)
        finally:
            protocol.close_shell(shell_id)
    return out, err, code


def clean_message(text):
    return "\n".join(l for l in str(text).splitlines() if not _is_urllib3_noise(l))


def last_line(message):
    lines = message.splitlines()
    if len(lines) <= 1:
        return message
    for line in reversed(lines):
        s = line.strip()
        if s and not s.startswith("Traceback") and "File" not in s and not _is_urllib3_noise(s):
            return s
    return message


def report(exc, server_host, host, port, scheme, trust):
    message = clean_message(exc)
    kind = type(exc).__name__
    where = '"%s:%d"' % (host, port)
    proto = scheme.upper()
    lower = message.lower()
    lines = []
    if any(s in message for s in ("nodename nor servname provided", "Failed to resolve", "NameResolutionError",
                                   "socket.gaierror")):
        lines.append('Error: Failed to resolve hostname "%s". Please verify the hostname is correct and reachable '
                     "from your network." % server_host)
    elif "w:AccessDenied" in message:
        lines.append("Error: Access denied on WinRM server at %s over %s." % (where, proto))
        lines.append("The login succeeded, but the host refused the request.")
        lines.append("Active Directory discovery and password rotation need local Administrator rights on the host.")
    elif (any(s in lower for s in ("credentials were rejected", "authentication failed", "unauthorized"))
          or re.search(r"returned from server\. code (401|403)\b", message)):
        lines.append("Error: Authentication failed for WinRM server at %s over %s." % (where, proto))
        lines.append("NTLM rejects both wrong credentials and valid accounts without WinRM access. Verify:")
        lines.append("  1. the account has WinRM access on the host (Remote Management Users or Administrators)")
        lines.append("  2. the user name format is user@domain or DOMAIN\\user")
        lines.append("  3. the password is correct")
        lines.append("  4. the host supports the transport in use")
        lines.append("  5. the account is not locked or disabled")
        lines.append("Windows security event 4624 means the credentials were correct; event 4625's sub-status tells "
                     "the reason (0xC0000064 unknown user, 0xC000006A wrong password).")
    elif "SSL" in kind or "certificate" in lower or "CERTIFICATE_VERIFY_FAILED" in message:
        lines.append("Error: SSL certificate validation failed for WinRM server at %s." % where)
        lines.append("Common causes: the host's certificate is self-signed, it was issued by a CA that is not "
                     "trusted here, or its name does not match the host name.")
        lines.append("Trust source used: %s." % trust)
        lines.append("Remedies: give the target's CA certificate, or add the CA to the gateway certificate store.")
    elif (any(s in message for s in ("ConnectionError", "MaxRetryError", "Connection refused", "Errno 61"))
          or "timeout" in lower or "Connection" in kind):
        lines.append("Error: Failed to connect to WinRM server at %s over %s." % (where, proto))
        if "Connection refused" in message or "Errno 61" in message:
            lines.append("The connection was refused: nothing listens on port %d (WinRM uses 5985 for HTTP and "
                         "5986 for HTTPS)." % port)
        lines.append("Check:")
        lines.append("  1. the host is reachable from here")
        lines.append("  2. WinRM is enabled and port %d is open" % port)
        lines.append("  3. no firewall blocks the port")
        lines.append("  4. the WinRM service is running")
        lines.append("  5. an HTTPS listener exists when HTTPS is used")
        lines.append("  6. the host supports the transport in use")
        lines.append("  7. Test-WSMan -ComputerName <host> succeeds from another Windows machine")
    else:
        lines.append("Error: " + last_line(message))
    lines.append("Original error: " + message)
    sys.stderr.write("\n".join(lines) + "\n")
    sys.stderr.flush()


def main():
    args = parse_args()
    password = args.password or os.environ.get(PASSWORD_ENV, "")
    for value, name in ((args.server, "server"), (args.username, "username"), (password, "password"),
                        (args.command, "command")):
        if not value:
            print("Error: --%s is missing" % name)
            sys.exit(2)
    shell = (args.shell or "").lower()
    if shell not in ("cmd", "powershell"):
        print("Unsupported shell type: " + shell)
        sys.exit(2)
    data = None
    if args.read_command_stdin:
        data = sys.stdin.buffer.read()
        if not data:
            sys.stderr.write("Error: --read-command-stdin was set but stdin was empty\n")
            sys.exit(2)

    secure = (args.secure or "").lower() == "true"
    url, host, port, scheme = build_url(args.server, args.port, secure)
    m = SERVER_PATTERN.match(args.server)
    server_host = m.group("host") if m else args.server
    cert_file = None
    trust = "none"
    try:
        try:
            kwargs = {"transport": args.transport}
            if secure:
                if args.certificate:
                    try:
                        pem = base64.b64decode(args.certificate, validate=True)
                    except Exception as e:  # pylint: disable=broad-except
                        raise ValueError("failed to decode certificate input, Error: %s" % e)
                    try:
                        fd, cert_file = tempfile.mkstemp(prefix="winrm-ca-", suffix=".pem")
                        with os.fdopen(fd, "wb") as f:
                            f.write(pem)
                    except Exception as e:  # pylint: disable=broad-except
                        raise ValueError("failed to save certificate to temp file, Error: %s" % e)
                    kwargs.update(server_cert_validation="validate", ca_trust_path=cert_file)
                    trust = "the given certificate"
                elif os.path.isfile(GATEWAY_BUNDLE) and os.path.getsize(GATEWAY_BUNDLE) > 0:
                    kwargs.update(server_cert_validation="validate", ca_trust_path=GATEWAY_BUNDLE)
                    trust = "the gateway certificate store"
                elif args.skip_cert_validation:
                    # pywinrm lets a CA bundle named in the environment turn
                    # verification back on; the caller asked for none.
                    for name in ("REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"):
                        os.environ.pop(name, None)
                    kwargs.update(server_cert_validation="ignore")
                    trust = "none, validation skipped on request"
                else:
                    kwargs.update(server_cert_validation="validate")
                    trust = "the system's trusted roots"
            import winrm  # pylint: disable=import-outside-toplevel

            session = winrm.Session(url, auth=(normalize_username(args.username), password), **kwargs)
            if data is not None:
                out, err, code = run_with_input(session, args.command, data)
            elif shell == "cmd":
                r = session.run_cmd(args.command)
                out, err, code = r.std_out, r.std_err, r.status_code
            else:
                r = session.run_ps(args.command)
                out, err, code = r.std_out, r.std_err, r.status_code
        except SystemExit:
            raise
        except BaseException as e:  # pylint: disable=broad-except
            report(e, server_host, host, port, scheme, trust)
            sys.exit(1)

        if args.result_json:
            print(json.dumps({"stdout": base64.b64encode(out or b"").decode("ascii"),
                              "stderr": base64.b64encode(err or b"").decode("ascii"),
                              "status_code": code}))
            sys.exit(0)
        text = (out or b"").decode("utf-8", "replace")
        if text:
            print(text)
            sys.exit(0)
        report(RuntimeError((err or b"").decode("utf-8", "replace")), server_host, host, port, scheme, trust)
        sys.exit(1)
    finally:
        if cert_file:
            try:
                os.remove(cert_file)
            except OSError:
                pass


if __name__ == "__main__":
    main()
