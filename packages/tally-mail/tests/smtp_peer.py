"""A real SMTP server (aiosmtpd) on 127.0.0.1 for the tests, without TLS, with STARTTLS or with TLS
from the first byte. It prints one JSON object per line: first {"event": "listening", "port": N},
then one per command it handled, each with "tls" telling whether the connection was encrypted
then, and for a message what Python's email package reads from it. It ends when its standard
input closes (the test that started it is gone)."""

import argparse
import asyncio
import json
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mail_summary import summarize, unescape  # noqa: E402


def emit(event, server, session, **fields):
    fields.update(event=event, conn=id(session), tls=server._tls_protocol is not None or ARGS.mode == "tls")
    print(json.dumps(unescape(fields)), flush=True)


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        emit("ehlo", server, session, arg=hostname)
        return responses

    async def handle_NOOP(self, server, session, envelope, arg):
        emit("noop", server, session)
        return "554 5.5.1 Not now" if ARGS.refuse_noop else "250 OK"

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        emit("mail", server, session, address=address, options=mail_options)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        emit("rcpt", server, session, address=address)
        if ARGS.refuse_rcpt and ARGS.refuse_rcpt in address:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        message = None if ARGS.no_summary else summarize(raw)
        emit("data", server, session, mail_from=envelope.mail_from, rcpt=envelope.rcpt_tos,
             size=len(raw), message=message)
        return "250 OK queued"

    async def handle_QUIT(self, server, session, envelope):
        emit("quit", server, session)
        return "221 Bye"


def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode("utf-8", "replace")
    password = auth_data.password.decode("utf-8", "replace")
    ok = ARGS.user is not None and [login, password] == ARGS.user.split(":", 1)
    emit("auth", server, session, mechanism=mechanism, login=login, password=password, ok=ok)
    return AuthResult(success=ok, handled=False)


async def main():
    loop = asyncio.get_running_loop()
    context = None
    if ARGS.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(ARGS.cert, ARGS.key)
    offered = set(ARGS.auth.split(",")) if ARGS.auth else set()

    def factory():
        return SMTP(Handler(), hostname="peer.test", loop=loop, decode_data=False,
                    enable_SMTPUTF8=not ARGS.no_smtputf8,
                    tls_context=context if ARGS.mode == "starttls" else None,
                    # aiosmtpd counts only STARTTLS as TLS; with TLS from the first byte AUTH is safe.
                    auth_require_tls=not ARGS.auth_without_tls and ARGS.mode != "tls",
                    auth_exclude_mechanism=[m for m in ("PLAIN", "LOGIN") if m not in offered],
                    authenticator=authenticator)

    server = await loop.create_server(factory, host="127.0.0.1", port=0,
                                      ssl=context if ARGS.mode == "tls" else None)
    print(json.dumps({"event": "listening", "port": server.sockets[0].getsockname()[1]}), flush=True)
    await loop.run_in_executor(None, sys.stdin.read)


parser = argparse.ArgumentParser()
parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user", help="login:password that AUTH accepts")
parser.add_argument("--auth", default="PLAIN,LOGIN", help="mechanisms offered, comma-separated")
parser.add_argument("--auth-without-tls", action="store_true")
parser.add_argument("--no-smtputf8", action="store_true")
parser.add_argument("--refuse-rcpt", help="RCPT of an address containing this text is refused with 550")
parser.add_argument("--refuse-noop", action="store_true")
parser.add_argument("--no-summary", action="store_true", help="do not parse messages (benchmarks)")
ARGS = parser.parse_args()
logging.getLogger("mail.log").setLevel(logging.ERROR)  # aiosmtpd's own deprecation notes
asyncio.run(main())
