"""What Python's email package reads from a message: the tests compare this with what they built."""

import email
import email.policy
import hashlib


def _addresses(header):
    if header is None:
        return None
    return [a.addr_spec for a in header.addresses]


def unescape(value):
    """Text that Python decoded with surrogateescape (8-bit header bytes) as the UTF-8 it was."""
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    if isinstance(value, list):
        return [unescape(v) for v in value]
    if isinstance(value, dict):
        return {k: unescape(v) for k, v in value.items()}
    return value


def summarize(raw: bytes) -> dict:
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    try:
        sender = msg["From"].addresses[0] if msg["From"] is not None else None
    except ValueError:  # a display name that decodes to a line break is refused by the parser
        sender = None
    parts = []
    for part in msg.iter_parts() if msg.is_multipart() else []:
        payload = part.get_payload(decode=True) or b""
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "transfer_encoding": part["Content-Transfer-Encoding"],
            "filename": part.get_filename(),
            "sha256": hashlib.sha256(payload).hexdigest(),
            "size": len(payload),
            "defects": [type(d).__name__ for d in part.defects],
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        parts.append(entry)
    lines = raw.split(b"\r\n")
    return unescape({
        "header_names": list(msg.keys()),
        "subject": str(msg["Subject"]) if msg["Subject"] is not None else None,
        "from_name": sender.display_name if sender else None,
        "from_address": sender.addr_spec if sender else None,
        "reply_to": _addresses(msg["Reply-To"]),
        "to": _addresses(msg["To"]),
        "cc": _addresses(msg["Cc"]),
        "date": msg["Date"],
        "content_type": msg.get_content_type(),
        "boundary": msg.get_boundary(),
        "parts": parts,
        "defects": [type(d).__name__ for d in msg.defects],
        "longest_header_line": max(len(l) for l in raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n")),
        "bare_line_feeds": raw.replace(b"\r\n", b"").count(b"\n"),
        "line_count": len(lines),
    })
