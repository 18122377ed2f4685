#!/usr/bin/python3
"""Every road a business's logo takes into a document, timed with one logo; prints figures, asserts
nothing.

    /usr/bin/python3 bench/logo_routes.py build/apps/desktop/native/tallyvane-devbridge
        [--kind filter|dashes|patterns|shadow|picture] [--radius 14] [--height 40] [--logo FILE]

Starts a bridge of its own over a fresh data folder (with the test routes, for the dialogs) and a
loopback SMTP server, makes two businesses, each with a customer and a sent invoice, and gives the
first one the logo at the logo height --height (mm). The logo is FILE, or one of these SVGs, all
within every limit of the logo's choice:

    filter    (the default) 100 x 40 whose rectangle is drawn through a dilation filter of radius
              --radius: filters are rasterised at the size they are drawn, so the cost of this one
              grows steeply with the height;
    dashes    one path of 2,000 strokes dashed every 0.02 units: millions of dashes, seconds and a
              gigabyte for a PDF reader to draw;
    patterns  eight patterns each tiled with the one before, tiles from 0.5 to 8,192 units: as
              slow for a reader, and larger;
    shadow    an ordinary drop shadow (a blur, an offset and a merge over a rectangle, a circle and
              a word): drawn, and what its probe costs is the first road's time against the same
              road once its verdict is kept (the last line);
    picture   (a PNG, not an SVG) the largest picture the choice allows: 5,000 x 5,000 pixels with
              an alpha channel, about a second each to typeset and to draw: drawn.

Then, one after the other, each road of the first business is timed, with whether it answered and
whether the answer carries the logo (an image or drawing in the PDF, against the same road's answer
once the logo is removed):

    preview_document, save_document_pdf, preview_statement, save_statement_pdf,
    send_document_email (the attachment rendered and sent), preview_theme (the design tab's sample),

and the second business's preview_document, asked for 0.2 s into the first road (on a build that
compiles or draws the logo's probe under a lock that previews share, it waits for it); last, the
bridge's peak resident memory. The SMTP server is Debian's aiosmtpd, which belongs to
/usr/bin/python3.
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import struct
import urllib.request
import zlib

from aiosmtpd.controller import Controller

KEY = "logo-routes-key-0123456789"


def filter_svg(radius):
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">'
        '<filter id="f" x="0" y="0" width="1" height="1">'
        f'<feMorphology operator="dilate" radius="{radius}"/></filter>'
        '<rect width="100" height="40" fill="#1e40af" filter="url(#f)"/></svg>'
    ).encode()


def dashes_svg():
    d = "M0 0" + "".join(" L%d %.2f" % (100 if i % 2 else 0, i * 0.02) for i in range(1, 2001))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40" viewBox="0 0 100 40"><path d="' + d +
            '" fill="none" stroke="#000" stroke-width="0.05" stroke-dasharray="0.02 0.02"/></svg>').encode()


def patterns_svg():
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40" viewBox="0 0 100 40"><defs>'
           '<pattern id="p0" width="0.5" height="0.5" patternUnits="userSpaceOnUse">'
           '<rect width="0.25" height="0.25" fill="#1e40af"/></pattern>')
    for i in range(1, 8):
        n = 2 * 4 ** (i - 1)
        svg += (f'<pattern id="p{i}" width="{n}" height="{n}" patternUnits="userSpaceOnUse">'
                f'<rect width="{n}" height="{n}" fill="url(#p{i - 1})"/></pattern>')
    return (svg + '</defs><rect width="100" height="40" fill="url(#p7)"/></svg>').encode()


def shadow_svg():
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="48" viewBox="0 0 120 48"><defs>'
            '<filter id="shadow" x="-10%" y="-10%" width="130%" height="140%">'
            '<feGaussianBlur in="SourceAlpha" stdDeviation="2"/><feOffset dx="2" dy="2" result="offset"/>'
            '<feMerge><feMergeNode in="offset"/><feMergeNode in="SourceGraphic"/></feMerge></filter></defs>'
            '<g filter="url(#shadow)"><rect x="4" y="6" width="36" height="36" rx="6" fill="#1e40af"/>'
            '<circle cx="22" cy="24" r="9" fill="#ffffff"/><text x="48" y="32" font-family="Inter" font-size="20" '
            'font-weight="700" fill="#1f2937">Acme</text></g></svg>').encode()


def picture_png():
    w = h = 5000
    gx = bytes(x * 255 // w for x in range(w))
    gxy = bytes((x * 255) // (2 * w) for x in range(w))
    fade = bytes(255 - v for v in gx)
    pack = zlib.compressobj(9)
    data = []
    for y in range(h):
        row = bytearray(1 + 4 * w)
        row[1::4] = gx
        row[2::4] = bytes([y * 255 // h]) * w
        row[3::4] = gxy
        row[4::4] = fade
        data.append(pack.compress(bytes(row)))
    data.append(pack.flush())

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", b"".join(data)) + chunk(b"IEND", b""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Bridge:
    def __init__(self, binary, data_dir):
        env = dict(os.environ, TALLYVANE_DATA_DIR=data_dir, TALLYVANE_BRIDGE_PORT="0", TALLYVANE_BRIDGE_KEY=KEY,
                   TALLYVANE_BRIDGE_TEST="1")
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.proc.stdout.readline()
        self.port = int(re.search(r":(\d+)", first).group(1))

    def post(self, path, body):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json", "X-Tallyvane-Key": KEY})
        with urllib.request.urlopen(req, timeout=600) as res:
            return json.loads(res.read())

    def invoke(self, command, args):
        reply = self.post(f"/invoke/{command}", args)
        if not reply.get("ok"):
            raise RuntimeError(f"{command}: {reply.get('error')}")
        return reply["value"]

    def choose(self, kind, path):
        self.post("/test/dialog", {"kind": kind, "value": path})
        chosen = self.invoke(f"plugin:dialog|{kind}", {})
        return chosen[0] if isinstance(chosen, list) else chosen

    def peak_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def business(bridge, name, with_mail, smtp_port):
    bid = bridge.invoke("create_business", {"input": {"name": name, "currency": "USD", "locale": "en-US",
                                                      "email": "office@example.com"}, "apply_preset": False})
    customer = bridge.invoke("save_customer", {"business_id": bid, "input": {
        "name": "Northwind", "email": "accounts@example.com", "currency": "USD", "language": "en"}})
    invoice = bridge.invoke("save_document", {"business_id": bid, "input": {
        "kind": "invoice", "customer_id": customer, "status": "sent", "issue_date": "2026-11-02",
        "due_date": "2026-12-02", "currency": "USD", "language": "en",
        "lines": [{"name": "Design", "quantity": "2", "unit_price": "80.00", "tax_ids": []}]}})
    if with_mail:
        bridge.invoke("save_smtp", {"business_id": bid, "config": {
            "host": "127.0.0.1", "port": smtp_port, "security": "none", "username": "",
            "from_name": name, "from_email": "office@example.com"}})
    return bid, customer, invoice


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge")
    ap.add_argument("--kind", choices=["filter", "dashes", "patterns", "shadow", "picture"], default="filter")
    ap.add_argument("--radius", type=int, default=14)
    ap.add_argument("--height", type=float, default=40)
    ap.add_argument("--logo")
    opts = ap.parse_args()

    received = []

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            received.append(len(envelope.content))
            return "250 OK"

    smtp_port = free_port()
    smtp = Controller(Handler(), hostname="127.0.0.1", port=smtp_port)
    smtp.start()
    with tempfile.TemporaryDirectory() as data_dir, tempfile.TemporaryDirectory() as work:
        bridge = Bridge(opts.bridge, data_dir)
        try:
            bridge.invoke("bootstrap", {})
            a, customer, invoice = business(bridge, "Logo Works", True, smtp_port)
            b, _, other_invoice = business(bridge, "Plain Works", False, smtp_port)
            made = {"filter": lambda: filter_svg(opts.radius), "dashes": dashes_svg, "patterns": patterns_svg,
                    "shadow": shadow_svg, "picture": picture_png}
            logo = open(opts.logo, "rb").read() if opts.logo else made[opts.kind]()
            suffix = os.path.splitext(opts.logo)[1] if opts.logo else ".png" if opts.kind == "picture" else ".svg"
            logo_file = os.path.join(work, "logo" + suffix)
            open(logo_file, "wb").write(logo)
            design = dict(bridge.invoke("reference_data", {})["theme_defaults"], logo_height=opts.height)
            bridge.invoke("set_setting", {"business_id": a, "key": "theme", "value": design})
            bridge.invoke("set_business_logo", {"business_id": a, "source_path": bridge.choose("open", logo_file)})
            statement = {"customer_id": customer, "currency": "USD", "from": "2026-10-01", "to": "2026-12-31"}
            email = {"to": "accounts@example.com", "subject": "Invoice", "body": "Attached."}

            def saved(command, args):
                path = os.path.join(work, f"{command}.pdf")
                bridge.invoke(command, dict(args, path=bridge.choose("save", path)))
                return path

            roads = [
                ("preview_document", lambda: bridge.invoke("preview_document", {"business_id": a, "id": invoice})),
                ("save_document_pdf", lambda: saved("save_document_pdf", {"business_id": a, "id": invoice})),
                ("preview_statement", lambda: bridge.invoke("preview_statement", {"business_id": a, "args": statement})),
                ("save_statement_pdf", lambda: saved("save_statement_pdf", {"business_id": a, "args": statement})),
                ("send_document_email",
                 lambda: bridge.invoke("send_document_email", {"business_id": a, "id": invoice, "args": email})),
                ("preview_theme", lambda: bridge.invoke("preview_theme", {"business_id": a, "config": design})),
            ]
            print(f"logo: {opts.logo or opts.kind}, {len(logo)} bytes, drawn {opts.height:g} mm high")
            answers = {}

            def timed(name, road):
                started = time.monotonic()
                try:
                    answers[name] = road()
                    outcome = "answered"
                except RuntimeError as e:
                    answers[name] = None
                    outcome = f"failed: {str(e)[:120]}"
                return time.monotonic() - started, outcome

            # The first road, and 0.2 s into it the other business's preview, which waits for the
            # compile lock while this business's logo is drawn.
            first = {}
            thread = threading.Thread(target=lambda: first.update(result=timed(*roads[0])))
            thread.start()
            time.sleep(0.2)
            other = timed("other", lambda: bridge.invoke("preview_document", {"business_id": b, "id": other_invoice}))
            thread.join()
            seconds, outcome = first["result"]
            print(f"  {roads[0][0]:<22} {seconds:7.2f} s  {outcome}", flush=True)
            for name, road in roads[1:]:
                seconds, outcome = timed(name, road)
                print(f"  {name:<22} {seconds:7.2f} s  {outcome}", flush=True)
            print(f"  the other business's preview_document, asked 0.2 s into the first: {other[0]:.2f} s, {other[1]}")
            seconds, outcome = timed("again", roads[0][1])
            print(f"  {roads[0][0]:<22} {seconds:7.2f} s  {outcome}, again (the logo's verdict kept)")

            # Whether the answers carry the logo: each against the same road's answer without it.
            bridge.invoke("set_business_logo", {"business_id": a, "source_path": None})
            for name, _ in roads:
                got = answers[name]
                if got is None:
                    continue
                if name.startswith("save_"):
                    with_logo = open(got, "rb").read()  # the road writes the same file again
                    carries = with_logo != open(dict(roads)[name](), "rb").read()
                elif name.startswith("preview_"):
                    road = dict(roads)[name]
                    carries = road() != got
                else:
                    continue
                print(f"  {name:<22} {'with' if carries else 'without'} the logo")
            print(f"  mails received: {len(received)}")
            print(f"  the bridge's peak resident memory: {bridge.peak_mib():.0f} MiB")
        finally:
            bridge.stop()
            smtp.stop()


if __name__ == "__main__":
    sys.exit(main())
