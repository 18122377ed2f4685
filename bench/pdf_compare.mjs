// Renders the same documents with two builds of the program and compares their page images pixel
// for pixel, so that a change to the templates or the PDF engine shows every page it moves.
//
//   node bench/pdf_compare.mjs OLD_BRIDGE NEW_BRIDGE OUT_DIR [options]
//
// OLD_BRIDGE and NEW_BRIDGE are two builds' tallyvane-devbridge executables (each needs its own
// checkout's node_modules, as every build does). OUT_DIR is best outside the repository; it holds
// old/ and new/ (the PDFs and the page PNGs of each side, with a manifest), diff/ (for every
// differing page its old, new and diff image, where red is ink only the old page has, blue ink
// only the new page has, and an orange frame the differing area; and the pages only one side has)
// and report.txt, the lines printed at the end: one per differing page and one per document whose
// page count changed, then the counts.
//
// Options (lists are comma-separated):
//   --theme classic,modern   only these themes (classic modern minimal bold elegant corporate compact creative)
//   --lang es,pt             only these languages (en es pt fr de)
//   --kind invoice,statement only these kinds: invoice quote credit_note statement sample
//   --lines 2,30             only documents of these line counts
//   --reuse-old              take the old side's pages from an earlier run into OUT_DIR where that
//                            run used the same old executable and the same data; what is missing,
//                            and what shows today's date (statements) when the day has changed, is
//                            rendered again
//   --jobs N                 rasterising processes at once (default: half the cores, at least 2)
//
// Each side starts its bridge on a fresh data folder and creates the same data through commands,
// in the same order, so ids and numbers agree: five businesses (one per document language), each
// with tax rates, items, two customers, invoices, quotes, credit notes and payments on fixed
// dates. For every theme the business's design is set to that theme as the design tab's card sets
// it; then each document is saved as PDF (save_document_pdf after an answered save dialog), each
// statement likewise (save_statement_pdf), and the design tab's sample is previewed
// (preview_theme) for its four kinds. PDFs are rasterised with `pdftoppm -r 60 -png`; the samples
// are compared as the PNGs the command answers. Three of the businesses have a logo, chosen in an
// answered open dialog. Every date is fixed and no rendered invoice is open (each is paid), so
// nothing depends on the day the harness runs except the date a statement is made out on, which
// both sides print alike when they run on the same day.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { basename, join, resolve } from "node:path";
import { deflateSync, inflateSync } from "node:zlib";

import { Bridge } from "./dev_bridge.mjs";

// ---------------------------------------------------------------------------------------------
// Arguments

const THEMES = ["classic", "modern", "minimal", "bold", "elegant", "corporate", "compact", "creative"];
const LANGS = ["en", "es", "pt", "fr", "de"];
const DOC_KINDS = ["invoice", "quote", "credit_note"];
const SAMPLE_KINDS = ["invoice", "quote", "credit_note", "statement"];
const LINE_COUNTS = [2, 30];
const KINDS = [...DOC_KINDS, "statement", "sample"];
const STATEMENT_FROM = "2026-10-01";
const STATEMENT_TO = "2026-12-31";

function usage(message) {
  if (message) console.error(message);
  console.error(
    "usage: node bench/pdf_compare.mjs OLD_BRIDGE NEW_BRIDGE OUT_DIR [--theme t,…] [--lang l,…] [--kind k,…] [--lines 2,30] [--reuse-old] [--jobs N]",
  );
  process.exit(2);
}

function parseArgs(argv) {
  const positional = [];
  const opts = { themes: THEMES, langs: LANGS, kinds: KINDS, lines: LINE_COUNTS, reuseOld: false, jobs: Math.max(2, Math.floor(availableParallelism() / 2)) };
  const list = (value, allowed, name) => {
    if (value === undefined) usage(`--${name} needs a value`);
    const picked = value.split(",").map((s) => s.trim()).filter(Boolean);
    for (const p of picked) if (!allowed.map(String).includes(p)) usage(`--${name}: unknown ${p} (one of ${allowed.join(" ")})`);
    return allowed.filter((a) => picked.includes(String(a)));
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--theme") opts.themes = list(argv[++i], THEMES, "theme");
    else if (a === "--lang") opts.langs = list(argv[++i], LANGS, "lang");
    else if (a === "--kind") opts.kinds = list(argv[++i], KINDS, "kind");
    else if (a === "--lines") opts.lines = list(argv[++i], LINE_COUNTS, "lines");
    else if (a === "--reuse-old") opts.reuseOld = true;
    else if (a === "--jobs") opts.jobs = Math.max(1, Number(argv[++i]) || 1);
    else if (a === "-h" || a === "--help") usage();
    else if (a.startsWith("--")) usage(`unknown option ${a}`);
    else positional.push(a);
  }
  if (positional.length !== 3) usage();
  const [oldExe, newExe, out] = positional.map((p) => resolve(p));
  for (const exe of [oldExe, newExe]) if (!existsSync(exe)) usage(`no such executable: ${exe}`);
  return { oldExe, newExe, out, ...opts };
}

// ---------------------------------------------------------------------------------------------
// PNG: a decoder for the 8-bit images pdftoppm and the previews write, and an encoder for the
// diff images (no dependency for either).

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (let i = 0; i < buf.length; i++) c = CRC_TABLE[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** RGBA pixels → PNG bytes. */
function encodePng(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  return Buffer.concat([PNG_SIGNATURE, pngChunk("IHDR", ihdr), pngChunk("IDAT", deflateSync(raw, { level: 6 })), pngChunk("IEND", Buffer.alloc(0))]);
}

/** PNG bytes → { width, height, data: RGBA }. Only what is written here: 8 bits per sample, not
 *  interlaced, grey, RGB, palette, grey+alpha or RGBA. */
function decodePng(buf) {
  if (!buf.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error("not a PNG");
  let pos = 8;
  let width = 0, height = 0, depth = 0, type = 0, interlace = 0;
  let palette = null, transparency = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const kind = buf.toString("ascii", pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      depth = data[8];
      type = data[9];
      interlace = data[12];
    } else if (kind === "PLTE") palette = data;
    else if (kind === "tRNS") transparency = data;
    else if (kind === "IDAT") idat.push(data);
    else if (kind === "IEND") break;
    pos += 12 + len;
  }
  if (depth !== 8 || interlace !== 0) throw new Error(`PNG of depth ${depth}, interlace ${interlace}: not supported`);
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  if (!channels) throw new Error(`PNG colour type ${type}: not supported`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const dst = y * stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? px[dst + x - channels] : 0;
      const b = y > 0 ? px[dst - stride + x] : 0;
      const c = x >= channels && y > 0 ? px[dst - stride + x - channels] : 0;
      let v = raw[src + x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`PNG filter ${filter}`);
      px[dst + x] = v & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0, j = 0; i < width * height; i++, j += 4) {
    const s = i * channels;
    if (type === 6) px.copy(rgba, j, s, s + 4);
    else if (type === 2) (rgba[j] = px[s]), (rgba[j + 1] = px[s + 1]), (rgba[j + 2] = px[s + 2]), (rgba[j + 3] = 255);
    else if (type === 0) (rgba[j] = rgba[j + 1] = rgba[j + 2] = px[s]), (rgba[j + 3] = 255);
    else if (type === 4) (rgba[j] = rgba[j + 1] = rgba[j + 2] = px[s]), (rgba[j + 3] = px[s + 1]);
    else {
      const k = px[s];
      rgba[j] = palette[k * 3];
      rgba[j + 1] = palette[k * 3 + 1];
      rgba[j + 2] = palette[k * 3 + 2];
      rgba[j + 3] = transparency && k < transparency.length ? transparency[k] : 255;
    }
  }
  return { width, height, data: rgba };
}

// ---------------------------------------------------------------------------------------------
// The data: one small business per document language, as such a business would fill it in.

// [name, description or null, unit, unit price, index of its tax rate]
const BUSINESSES = {
  en: {
    business: {
      name: "Hartley & Quinn Joinery",
      legal_name: "Hartley & Quinn Joinery Ltd",
      email: "accounts@hartleyquinn.co.uk",
      phone: "+44 117 496 0321",
      website: "https://hartleyquinn.co.uk",
      address_line1: "Unit 7, Temple Gate Works",
      address_line2: "Cattle Market Road",
      city: "Bristol",
      postal_code: "BS1 6QA",
      country: "GB",
      tax_id_label: "VAT Reg. No.",
      tax_id: "GB 284 6613 07",
      extra_ids: [{ label: "Company No.", value: "08817342" }],
      currency: "GBP",
      locale: "en-GB",
      date_format: "D MMMM YYYY",
      payment_terms_days: 30,
      quote_validity_days: 30,
      payment_details: "Lloyds Bank · Sort code 30-96-26 · Account 41827365\nIBAN GB71 LOYD 3096 2641 8273 65 · BIC LOYDGB21",
      default_footer: "Hartley & Quinn Joinery Ltd · Registered in England and Wales No. 08817342\nRegistered office: Unit 7, Temple Gate Works, Cattle Market Road, Bristol BS1 6QA",
    },
    taxes: [["VAT 20%", "20"], ["VAT 5%", "5"], ["Zero rated", "0"]],
    items: [
      ["Solid oak dining table top", "2200 × 1000 mm, 40 mm thick, with breadboard ends", "each", "1450.00", 0],
      ["Hand-cut dovetail drawer", "Oak front, poplar sides and back", "each", "185.00", 0],
      ["Fitted wardrobe, three doors", "Painted MDF carcass with shaker doors", "each", "2380.00", 0],
      ["Bespoke joinery labour", null, "hour", "48.00", 0],
      ["Site survey and measuring", "Including drawings for approval", "each", "120.00", 0],
      ["Hardwax oil finish", "Two coats, satin", "m²", "18.50", 0],
      ["Oak skirting board", "Ogee profile, 145 × 20 mm", "m", "14.20", 0],
      ["Sash window restoration", "Draught-proofing, new cords and pulleys", "each", "395.00", 0],
      ["Secondary glazing panel", "Energy-saving, for listed buildings", "each", "260.00", 1],
      ["Solid walnut shelf", "1200 mm, concealed brackets", "each", "165.00", 0],
      ["Delivery and installation", "Within 30 miles of Bristol", "each", "95.00", 0],
      ["Brass cabinet handles", "Antique finish", "each", "12.80", 0],
      ["Reclaimed pine floorboards", "Sanded and sealed", "m²", "64.00", 0],
      ["Staircase balustrade", "Oak handrail with square spindles", "m", "210.00", 0],
      ["Loft insulation boards", "Fitted with the joinery works", "m²", "22.00", 1],
      ["Design consultation", null, "hour", "60.00", 0],
    ],
    customers: [
      {
        name: "Margaret Ashdown",
        company: "Ashdown & Price Architects",
        email: "margaret.ashdown@ashdownprice.co.uk",
        phone: "+44 1225 448 120",
        tax_id: "GB 193 4471 58",
        billing_line1: "Second Floor, 14 Queen Square",
        billing_city: "Bath",
        billing_postal_code: "BA1 2HN",
        billing_country: "GB",
      },
      {
        name: "Thomas Pennington",
        company: "Pennington Boutique Hotels",
        email: "thomas.pennington@example.com",
        phone: "+44 1749 672 315",
        billing_line1: "The Old Rectory",
        billing_line2: "Church Lane",
        billing_city: "Wells",
        billing_region: "Somerset",
        billing_postal_code: "BA5 2UE",
        billing_country: "GB",
        shipping_line1: "Pennington House Hotel",
        shipping_line2: "3 Sadler Street",
        shipping_city: "Wells",
        shipping_postal_code: "BA5 2RR",
        shipping_country: "GB",
      },
    ],
    texts: {
      invoice: ["Thank you for choosing Hartley & Quinn. Please quote the invoice number as your payment reference.", "Payment within 30 days of the invoice date by bank transfer."],
      quote: ["Prices include delivery and installation within 30 miles of Bristol. Timber is subject to availability.", "This quote is valid for 30 days. A deposit of 30% secures a place in our workshop schedule."],
      credit_note: ["Credit for the returned hardware and the cancelled shelving. It will be set against your next invoice.", null],
    },
    paymentRef: "BACS",
    logo: [30, 64, 110],
    showUnit: true,
  },
  es: {
    business: {
      name: "Estudio Albufera",
      legal_name: "Estudio Albufera Diseño y Comunicación S.L.",
      email: "hola@estudioalbufera.es",
      phone: "+34 963 52 18 40",
      website: "https://estudioalbufera.es",
      address_line1: "Calle de la Paz, 23, 2.º B",
      city: "València",
      region: "Valencia",
      postal_code: "46003",
      country: "ES",
      tax_id_label: "NIF",
      tax_id: "B98765432",
      extra_ids: [{ label: "R.M. Valencia", value: "T 10234, F 56, H V-178901" }],
      currency: "EUR",
      locale: "es-ES",
      date_format: "D MMMM YYYY",
      payment_terms_days: 30,
      quote_validity_days: 30,
      payment_details: "Transferencia a CaixaBank\nIBAN ES91 2100 0418 4502 0005 1332 · BIC CAIXESBBXXX",
      default_footer: "Estudio Albufera Diseño y Comunicación S.L. · NIF B98765432\nInscrita en el Registro Mercantil de Valencia, tomo 10234, folio 56, hoja V-178901.",
    },
    taxes: [["IVA 21%", "21"], ["IVA 10%", "10"], ["IVA 4%", "4"]],
    items: [
      ["Diseño de identidad corporativa", "Logotipo, paleta de colores y manual de uso", "ud.", "1800.00", 0],
      ["Maquetación de catálogo", "Catálogo de 24 páginas, formato A4", "página", "45.00", 0],
      ["Diseño de etiquetas para vino", "Tres variedades, adaptadas a la normativa de etiquetado", "ud.", "620.00", 0],
      ["Fotografía de producto", "Sesión en estudio, 20 fotografías editadas", "sesión", "480.00", 0],
      ["Impresión de folletos", "A5, papel estucado de 170 g", "ud.", "0.35", 0],
      ["Desarrollo de página web", "Diseño adaptable con gestor de contenidos", "ud.", "2400.00", 0],
      ["Mantenimiento web mensual", null, "mes", "85.00", 0],
      ["Traducción e internacionalización", "Textos de la web al inglés y al francés", "palabra", "0.09", 0],
      ["Señalización para tienda", "Vinilo de corte para escaparate", "m²", "38.00", 0],
      ["Horas de consultoría", null, "hora", "55.00", 0],
      ["Edición de libro ilustrado", "Corrección ortotipográfica y maquetación", "página", "12.00", 2],
      ["Servicio de cáterin para la presentación", "Para 40 personas", "ud.", "640.00", 1],
      ["Revista trimestral", "Tirada de 500 ejemplares", "ud.", "3.20", 2],
      ["Cartelería en gran formato", "Lona microperforada", "m²", "24.00", 0],
      ["Redacción de contenidos", null, "hora", "40.00", 0],
      ["Gestión de redes sociales", "Planificación mensual y publicaciones", "mes", "350.00", 0],
    ],
    customers: [
      {
        name: "Lucía Fernández Ortega",
        company: "Librería Rialto",
        email: "lucia.fernandez@libreriarialto.es",
        phone: "+34 961 23 45 67",
        tax_id: "B46123457",
        billing_line1: "Avenida del Reino de Valencia, 48",
        billing_line2: "Local 2",
        billing_city: "València",
        billing_postal_code: "46005",
        billing_country: "ES",
      },
      {
        name: "Javier Martínez Soler",
        company: "Bodegas Martínez Soler",
        email: "javier.martinez@example.com",
        phone: "+34 962 30 11 78",
        tax_id: "B46987654",
        billing_line1: "Camino de la Ermita, s/n",
        billing_city: "Requena",
        billing_region: "Valencia",
        billing_postal_code: "46340",
        billing_country: "ES",
        shipping_line1: "Polígono Industrial El Romeral, nave 14",
        shipping_city: "Requena",
        shipping_postal_code: "46340",
        shipping_country: "ES",
      },
    ],
    texts: {
      invoice: ["Gracias por confiar en Estudio Albufera. Indique el número de factura en la transferencia.", "Pago a 30 días de la fecha de factura mediante transferencia bancaria."],
      quote: ["Los precios no incluyen la impresión salvo que se indique. Se incluyen dos rondas de correcciones.", "Presupuesto válido durante 30 días. Para comenzar se abonará el 40% por adelantado."],
      credit_note: ["Abono por las unidades de folletos no entregadas y la sesión de fotografía cancelada.", null],
    },
    paymentRef: "TRF",
    logo: [200, 90, 40],
    showUnit: false,
  },
  pt: {
    business: {
      name: "Oficina do Azulejo",
      legal_name: "Oficina do Azulejo — Restauro e Cerâmica, Lda.",
      email: "geral@oficinadoazulejo.pt",
      phone: "+351 222 018 447",
      website: "https://oficinadoazulejo.pt",
      address_line1: "Rua das Flores, 112",
      city: "Porto",
      postal_code: "4050-266",
      country: "PT",
      tax_id_label: "NIF",
      tax_id: "PT 509 876 543",
      extra_ids: [{ label: "Alvará", value: "IMPIC 84215-PAR" }],
      currency: "EUR",
      locale: "pt-PT",
      date_format: "D MMMM YYYY",
      payment_terms_days: 30,
      quote_validity_days: 30,
      payment_details: "Transferência bancária para o Millennium BCP\nIBAN PT50 0033 0000 4537 8921 0530 5 · BIC BCOMPTPL",
      default_footer: "Oficina do Azulejo — Restauro e Cerâmica, Lda. · Capital social 5 000 €\nMatriculada na Conservatória do Registo Comercial do Porto.",
    },
    taxes: [["IVA 23%", "23"], ["IVA 13%", "13"], ["IVA 6%", "6"]],
    items: [
      ["Restauro de painel de azulejos", "Limpeza, consolidação e reintegração cromática", "m²", "420.00", 0],
      ["Azulejos pintados à mão", "Padrão pombalino, 14 × 14 cm", "un.", "18.50", 0],
      ["Reprodução de azulejo antigo", "Cópia fiel de um padrão do século XVIII", "un.", "32.00", 0],
      ["Impermeabilização de fachada", "Produto respirável, duas demãos", "m²", "26.00", 1],
      ["Mão de obra especializada", null, "hora", "35.00", 0],
      ["Levantamento fotográfico", "Registo do estado de conservação", "un.", "250.00", 0],
      ["Argamassa de cal hidráulica", "Saco de 25 kg", "saco", "14.90", 0],
      ["Remoção e acondicionamento", "Numeração e embalagem de cada peça", "m²", "85.00", 0],
      ["Deslocação e transporte", "Zona do Grande Porto", "un.", "60.00", 0],
      ["Painel decorativo personalizado", "Desenho original, 60 × 90 cm", "un.", "890.00", 0],
      ["Oficina de pintura de azulejo", "Sessão de 3 horas, materiais incluídos", "pessoa", "45.00", 2],
      ["Livro sobre azulejaria portuguesa", "Edição ilustrada", "un.", "29.00", 2],
      ["Rodapé cerâmico", "Vidrado, 7 × 28 cm", "m", "22.00", 0],
      ["Peritagem e relatório técnico", null, "un.", "380.00", 0],
      ["Andaime (aluguer semanal)", null, "semana", "140.00", 0],
      ["Limpeza final da obra", null, "un.", "120.00", 0],
    ],
    customers: [
      {
        name: "Ana Sofia Carvalho",
        company: "Casa de Chá da Boa Nova",
        email: "ana.carvalho@casadechaboanova.pt",
        phone: "+351 229 940 066",
        tax_id: "PT 501 234 567",
        billing_line1: "Avenida da Liberdade, 1681",
        billing_city: "Leça da Palmeira",
        billing_postal_code: "4450-705",
        billing_country: "PT",
      },
      {
        name: "Ricardo Mendes Pereira",
        company: "Hotel Ribeira Douro",
        email: "ricardo.pereira@example.com",
        phone: "+351 223 393 120",
        billing_line1: "Cais da Ribeira, 54",
        billing_line2: "3.º andar",
        billing_city: "Porto",
        billing_postal_code: "4050-510",
        billing_country: "PT",
        shipping_line1: "Quinta do Vale Abraão",
        shipping_line2: "Samodães",
        shipping_city: "Lamego",
        shipping_postal_code: "5100-758",
        shipping_country: "PT",
      },
    ],
    texts: {
      invoice: ["Obrigado pela sua preferência. Indique o número da fatura na referência da transferência.", "Pagamento a 30 dias da data da fatura, por transferência bancária."],
      quote: ["Os trabalhos começam duas semanas após a adjudicação. O andaime é montado por empresa certificada.", "Orçamento válido por 30 dias. Adjudicação com pagamento de 30% do valor total."],
      credit_note: ["Crédito relativo aos azulejos devolvidos e à deslocação que não se realizou.", null],
    },
    paymentRef: "TRF",
    logo: null,
    showUnit: true,
  },
  fr: {
    business: {
      name: "Atelier Lumière",
      legal_name: "Atelier Lumière SARL",
      email: "contact@atelier-lumiere.fr",
      phone: "+33 4 78 42 19 63",
      website: "https://atelier-lumiere.fr",
      address_line1: "14 rue Mercière",
      city: "Lyon",
      postal_code: "69002",
      country: "FR",
      tax_id_label: "N° TVA",
      tax_id: "FR 47 852 963 741",
      extra_ids: [{ label: "SIRET", value: "852 963 741 00028" }, { label: "APE", value: "3299Z" }],
      currency: "EUR",
      locale: "fr-FR",
      date_format: "D MMMM YYYY",
      payment_terms_days: 30,
      quote_validity_days: 30,
      payment_details: "Virement bancaire — LCL Lyon Mercière\nIBAN FR76 3000 2005 5000 0015 7845 Z02 · BIC CRLYFRPP",
      default_footer: "Atelier Lumière SARL au capital de 8 000 € · RCS Lyon 852 963 741\nPénalités de retard : trois fois le taux d’intérêt légal. Indemnité forfaitaire pour frais de recouvrement : 40 €.",
    },
    taxes: [["TVA 20 %", "20"], ["TVA 10 %", "10"], ["TVA 5,5 %", "5.5"]],
    items: [
      ["Suspension en laiton brossé", "Diamètre 45 cm, abat-jour en verre soufflé", "pièce", "540.00", 0],
      ["Applique murale sur mesure", "Finition bronze patiné", "pièce", "285.00", 0],
      ["Étude d’éclairage architectural", "Plans, calculs d’éclairement et rendu 3D", "forfait", "1200.00", 0],
      ["Installation électrique", null, "heure", "58.00", 0],
      ["Restauration de lustre ancien", "Nettoyage, recâblage et remplacement des pampilles", "pièce", "760.00", 1],
      ["Ruban LED encastré", "2700 K, profilé aluminium", "m", "42.00", 0],
      ["Variateur connecté", "Compatible avec les interrupteurs existants", "pièce", "96.00", 0],
      ["Lampadaire en chêne massif", "Hauteur 160 cm", "pièce", "690.00", 0],
      ["Abat-jour en lin", "Confection artisanale, 40 cm", "pièce", "85.00", 0],
      ["Déplacement", "Lyon et proche banlieue", "forfait", "45.00", 0],
      ["Ampoules à filament", "E27, 4 W, blanc chaud", "pièce", "9.50", 0],
      ["Rénovation de l’éclairage", "Logement achevé depuis plus de deux ans", "heure", "52.00", 1],
      ["Mise en conformité électrique", null, "forfait", "380.00", 1],
      ["Catalogue de luminaires", "Édition imprimée", "pièce", "12.00", 2],
      ["Projecteur encastrable orientable", "IP44, pour salle de bains", "pièce", "68.00", 0],
      ["Conseil en décoration lumineuse", null, "heure", "70.00", 0],
    ],
    customers: [
      {
        name: "Camille Rousseau",
        company: "Brasserie des Célestins",
        email: "camille.rousseau@brasserie-celestins.fr",
        phone: "+33 4 72 41 08 55",
        tax_id: "FR 12 345 678 901",
        billing_line1: "3 place des Célestins",
        billing_city: "Lyon",
        billing_postal_code: "69002",
        billing_country: "FR",
      },
      {
        name: "Étienne Marchand",
        company: "Hôtel Le Clos Fourvière",
        email: "etienne.marchand@example.com",
        phone: "+33 4 78 37 62 90",
        billing_line1: "27 montée Saint-Barthélemy",
        billing_city: "Lyon",
        billing_postal_code: "69005",
        billing_country: "FR",
        shipping_line1: "Le Clos Fourvière — Annexe",
        shipping_line2: "5 rue du Bœuf",
        shipping_city: "Lyon",
        shipping_postal_code: "69005",
        shipping_country: "FR",
      },
    ],
    texts: {
      invoice: ["Merci de votre confiance. Merci d’indiquer le numéro de facture en référence du virement.", "Paiement à 30 jours date de facture, par virement bancaire."],
      quote: ["La pose est prévue trois semaines après la signature. Les luminaires restent garantis deux ans.", "Devis valable 30 jours. Un acompte de 30 % est demandé à la commande."],
      credit_note: ["Avoir pour les ampoules retournées et le déplacement annulé.", null],
    },
    paymentRef: "VIR",
    logo: null,
    showUnit: false,
  },
  de: {
    business: {
      name: "Schreinerei Brandtner",
      legal_name: "Schreinerei Brandtner GmbH",
      email: "info@schreinerei-brandtner.de",
      phone: "+49 761 458 9320",
      website: "https://schreinerei-brandtner.de",
      address_line1: "Habsburgerstraße 118",
      city: "Freiburg im Breisgau",
      postal_code: "79104",
      country: "DE",
      tax_id_label: "USt-IdNr.",
      tax_id: "DE 287 654 321",
      extra_ids: [{ label: "Steuernummer", value: "06471/52893" }],
      currency: "EUR",
      locale: "de-DE",
      date_format: "DD.MM.YYYY",
      payment_terms_days: 14,
      quote_validity_days: 30,
      payment_details: "Sparkasse Freiburg-Nördlicher Breisgau\nIBAN DE89 6805 0101 0012 3456 78 · BIC FRSPDE66XXX",
      default_footer: "Schreinerei Brandtner GmbH · Geschäftsführer: Matthias Brandtner\nAmtsgericht Freiburg HRB 712345",
    },
    taxes: [["MwSt. 19 %", "19"], ["MwSt. 7 %", "7"], ["Steuerfrei", "0"]],
    items: [
      ["Massivholz-Esstischplatte", "Eiche, geölt, 220 × 100 cm", "Stk.", "1680.00", 0],
      ["Oberflächenbehandlung", "Hartwachsöl, zweifach aufgetragen", "m²", "24.50", 0],
      ["Einbauschrank nach Maß", "Korpus Birke-Multiplex, Fronten lackiert", "Stk.", "3450.00", 0],
      ["Montagearbeiten", null, "Std.", "62.00", 0],
      ["Anfahrtspauschale", "Stadtgebiet Freiburg", "pauschal", "45.00", 0],
      ["Eichenholz-Treppenstufen", "Einschließlich Setzstufen", "Stk.", "165.00", 0],
      ["Fensterbank aus Nussbaum", "Tiefe 30 cm", "m", "118.00", 0],
      ["Küchenarbeitsplatte", "Massivholz Ahorn, 40 mm", "m", "290.00", 0],
      ["Schubkastenführungen", "Vollauszug mit Dämpfung", "Paar", "38.00", 0],
      ["Aufmaß und Beratung", null, "pauschal", "95.00", 0],
      ["Holzschutzlasur", "Außenbereich, 2,5 l", "Dose", "42.90", 0],
      ["Zimmertüren-Aufarbeitung", "Abschleifen, Lackieren, neue Beschläge", "Stk.", "240.00", 0],
      ["Entsorgung Altmaterial", null, "pauschal", "80.00", 0],
      ["Fachbuch Holzverbindungen", "Gebundene Ausgabe", "Stk.", "39.80", 1],
      ["Garderobenpaneel", "Eiche, mit Haken aus Messing", "Stk.", "320.00", 0],
      ["Werkstattstunden", null, "Std.", "58.00", 0],
    ],
    customers: [
      {
        name: "Katharina Vogelsang",
        company: "Vogelsang Architekten PartGmbB",
        email: "k.vogelsang@vogelsang-architekten.de",
        phone: "+49 761 202 7740",
        tax_id: "DE 812 345 678",
        billing_line1: "Kaiser-Joseph-Straße 241",
        billing_city: "Freiburg im Breisgau",
        billing_postal_code: "79098",
        billing_country: "DE",
      },
      {
        name: "Jonas Hoffmann",
        company: "Hotel Schwarzwaldblick",
        email: "jonas.hoffmann@example.com",
        phone: "+49 7651 93 880",
        billing_line1: "Am Kurpark 7",
        billing_city: "Titisee-Neustadt",
        billing_postal_code: "79822",
        billing_country: "DE",
        shipping_line1: "Hotel Schwarzwaldblick, Anlieferung",
        shipping_line2: "Seestraße 12",
        shipping_city: "Titisee-Neustadt",
        shipping_postal_code: "79822",
        shipping_country: "DE",
      },
    ],
    texts: {
      invoice: ["Vielen Dank für Ihren Auftrag. Bitte geben Sie bei der Überweisung die Rechnungsnummer an.", "Zahlbar innerhalb von 14 Tagen ohne Abzug."],
      quote: ["Die Lieferzeit beträgt etwa sechs Wochen ab Auftragserteilung. Holzmuster senden wir gerne zu.", "Das Angebot gilt 30 Tage. Bei Auftragserteilung wird eine Anzahlung von 30 % fällig."],
      credit_note: ["Gutschrift für die zurückgegebenen Schubkastenführungen und die entfallene Anfahrt.", null],
    },
    paymentRef: "ÜW",
    logo: [40, 100, 60],
    showUnit: true,
  },
};

function addDays(iso, days) {
  const d = new Date(`${iso}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

/** A line of the catalogue item `i` with the quantity, discount and tax of a fixed pattern. */
function lineOf(b, itemIds, taxIds, i, seed) {
  const k = (i + seed) % b.items.length;
  const [name, description, unit, price, tax] = b.items[k];
  // Quantities as such an item is sold: one piece of work, some hours, a few metres, a box of small parts.
  const p = Number(price);
  const quantities = p >= 500 ? ["1", "1", "2"] : p >= 100 ? ["1", "2", "3", "4"] : p >= 30 ? ["2.5", "6", "8", "12", "1", "3"] : p >= 5 ? ["6", "12", "25", "40", "8.5"] : ["250", "500", "1200"];
  const line = { item_id: itemIds[k], name, description, quantity: quantities[(i * 5 + seed) % quantities.length], unit, unit_price: price, tax_ids: [String(taxIds[tax])] };
  if (i % 7 === 3) line.discount = { kind: "percent", value: "10" };
  else if (i % 11 === 5) line.discount = { kind: "amount", value: "20.00" };
  return line;
}

/** The documents of one business, in the order they are created (by date). `render` names the
 *  ones that are rendered; the others are the statement customer's history. */
function documentPlan(b) {
  const plan = [];
  // Customer A: a weekly order through the last quarter and one from September, the statement's
  // opening balance. The order of 2 November is the rendered two-line invoice.
  const weekly = ["2026-09-14", "2026-10-05", "2026-10-12", "2026-10-19", "2026-10-26", "2026-11-02", "2026-11-09", "2026-11-16", "2026-11-23", "2026-11-30", "2026-12-07", "2026-12-14", "2026-12-21"];
  weekly.forEach((date, w) => {
    const rendered = date === "2026-11-02";
    plan.push({
      kind: "invoice",
      customer: 0,
      date,
      lines: rendered ? 2 : 1 + (w % 3),
      seed: w * 3,
      render: rendered ? { kind: "invoice", lines: 2 } : null,
      // Paid three weeks after the invoice when that falls in the year; the rendered one in full.
      payments: rendered ? [["2026-11-20", 1]] : addDays(date, 21) <= "2026-12-31" ? [[addDays(date, 21), w === 4 ? 0.5 : 1]] : [],
      reference: `PO-${4400 + w * 7}`,
    });
  });
  // Customer B: two quotes, the large order that followed them, paid in two parts, and a credit.
  plan.push({ kind: "quote", customer: 0, date: "2026-10-07", lines: 2, seed: 4, render: { kind: "quote", lines: 2 }, reference: "PO-4391" });
  plan.push({ kind: "quote", customer: 1, date: "2026-10-14", lines: 30, seed: 1, render: { kind: "quote", lines: 30 } });
  plan.push({ kind: "invoice", customer: 1, date: "2026-11-04", lines: 30, seed: 1, render: { kind: "invoice", lines: 30 }, payments: [["2026-11-06", 0.3], ["2026-12-02", 1]], reference: "Res. 2026/118" });
  plan.sort((x, y) => (x.date < y.date ? -1 : x.date > y.date ? 1 : 0));
  // Credits after their invoices: part of the two-line invoice of 2 November, and the whole of
  // the large order (the same lines).
  plan.push({ kind: "credit_note", customer: 0, date: "2026-11-25", lines: 2, seed: 10, render: { kind: "credit_note", lines: 2 }, creditFor: "2026-11-02" });
  plan.push({ kind: "credit_note", customer: 1, date: "2026-12-09", lines: 30, seed: 1, render: { kind: "credit_note", lines: 30 }, creditFor: "2026-11-04" });
  return plan;
}

// A small logo: a rounded badge with three bars, in the business's colour, on transparency.
function logoPng([r, g, bl]) {
  const w = 180, h = 72;
  const px = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      const inBadge = (x - 36) ** 2 + (y - 36) ** 2 <= 32 ** 2;
      const bar = x >= 80 && x < 172 && ((y >= 14 && y < 26) || (y >= 32 && y < 40 && x < 150) || (y >= 46 && y < 54 && x < 130));
      const hole = (x - 36) ** 2 + (y - 36) ** 2 <= 12 ** 2;
      if ((inBadge && !hole) || bar) (px[i] = r), (px[i + 1] = g), (px[i + 2] = bl), (px[i + 3] = 255);
    }
  return encodePng(w, h, px);
}

// What the data looks like, so that pages rendered by an earlier run are reused only for the
// same data.
const DATA_FINGERPRINT = createHash("sha256")
  .update(JSON.stringify({ BUSINESSES, plans: LANGS.map((l) => documentPlan(BUSINESSES[l])), STATEMENT_FROM, STATEMENT_TO, v: 1 }))
  .update(lineOf.toString())
  .update(logoPng.toString())
  .digest("hex")
  .slice(0, 16);


/** Creates every business and its data, always all five and in one order, so that both sides
 *  get the same ids and numbers whatever subset is rendered. */
async function createData(bridge, workDir) {
  await bridge.invoke("bootstrap", {});
  const made = {};
  for (const lang of LANGS) {
    const b = BUSINESSES[lang];
    const businessId = await bridge.invoke("create_business", { input: b.business, apply_preset: false });
    const taxIds = [];
    for (const [i, [name, rate]] of b.taxes.entries())
      taxIds.push(await bridge.invoke("save_tax", { business_id: businessId, input: { name, rate, compound: false, is_default: i === 0 } }));
    const itemIds = [];
    for (const [name, description, unit, unit_price, tax] of b.items)
      itemIds.push(await bridge.invoke("save_item", { business_id: businessId, input: { name, description, unit, unit_price, tax_ids: [String(taxIds[tax])] } }));
    const customerIds = [];
    for (const c of b.customers)
      customerIds.push(await bridge.invoke("save_customer", { business_id: businessId, input: { ...c, currency: b.business.currency, language: lang } }));
    if (b.logo) {
      const file = join(workDir, `logo-${lang}.png`);
      writeFileSync(file, logoPng(b.logo));
      const source = await bridge.choose("open", file, { multiple: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "svg", "webp", "gif"] }] });
      await bridge.invoke("set_business_logo", { business_id: businessId, source_path: source });
    }

    let payments = 0;
    const byDate = {};
    const docs = {};
    for (const d of documentPlan(b)) {
      const [notes, terms] = b.texts[d.kind];
      const input = {
        kind: d.kind,
        customer_id: customerIds[d.customer],
        status: "sent",
        issue_date: d.date,
        due_date: d.kind === "invoice" ? addDays(d.date, b.business.payment_terms_days) : null,
        valid_until: d.kind === "quote" ? addDays(d.date, b.business.quote_validity_days) : null,
        reference: d.reference ?? null,
        currency: b.business.currency,
        notes,
        terms,
        language: lang,
        lines: Array.from({ length: d.lines }, (_, i) => lineOf(b, itemIds, taxIds, i, d.seed)),
      };
      if (d.creditFor) {
        const credited = byDate[d.creditFor];
        input.credit_for_id = credited.id;
        input.reference = credited.number;
      }
      const id = await bridge.invoke("save_document", { business_id: businessId, input });
      const saved = await bridge.invoke("get_document", { business_id: businessId, id });
      const doc = saved.document ?? saved;
      if (d.kind === "invoice") byDate[d.date] = { id, number: doc.number };
      let paid = 0;
      for (const [date, share] of d.payments ?? []) {
        const amount = share === 1 ? doc.total - paid : Math.round(doc.total * share);
        paid += amount;
        await bridge.invoke("add_payment", { business_id: businessId, document_id: id, input: { date, amount, method: "bank_transfer", reference: `${b.paymentRef} ${48213 + 37 * payments++}` } });
      }
      if (d.render) docs[`${d.render.kind}/${d.render.lines}`] = id;
    }
    made[lang] = { businessId, customerIds, docs };
  }
  return made;
}

// ---------------------------------------------------------------------------------------------
// What is rendered

function plannedItems(opts) {
  const items = [];
  for (const theme of opts.themes)
    for (const lang of opts.langs) {
      for (const kind of DOC_KINDS)
        if (opts.kinds.includes(kind))
          for (const lines of opts.lines) items.push({ name: `doc-${theme}-${kind}-${lang}-${lines}`, label: `${theme}/${kind}/${lang}/${lines}`, group: "documents", type: "doc", theme, lang, kind, lines });
      if (opts.kinds.includes("statement"))
        items.push({ name: `statement-${theme}-${lang}`, label: `${theme}/statement/${lang}`, group: "statements", type: "statement", theme, lang, kind: "statement", today: true });
      if (opts.kinds.includes("sample"))
        for (const kind of SAMPLE_KINDS)
          items.push({ name: `sample-${theme}-${kind}-${lang}`, label: `${theme}/sample ${kind}/${lang}`, group: "design samples", type: "sample", theme, lang, kind, today: kind === "statement" });
    }
  return items;
}

function localToday() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** Runs at most `limit` of the tasks at once. */
function pool(limit) {
  let active = 0;
  const waiting = [];
  const next = () => {
    if (active >= limit || !waiting.length) return;
    active++;
    const { task, ok, fail } = waiting.shift();
    task().then(ok, fail).finally(() => (active--, next()));
  };
  return (task) => new Promise((ok, fail) => (waiting.push({ task, ok, fail }), next()));
}

function run(cmd, args) {
  return new Promise((ok, fail) => {
    const child = spawn(cmd, args, { stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    child.once("error", fail);
    child.once("exit", (code) => (code === 0 ? ok() : fail(new Error(`${cmd} ${args.join(" ")} exited with ${code}: ${err}`))));
  });
}

/** The page PNGs of `pdf` at 60 dpi, as pages/<name>/1.png, 2.png, …; answers the page count. */
async function rasterise(pdf, pageDir) {
  rmSync(pageDir, { recursive: true, force: true });
  mkdirSync(pageDir, { recursive: true });
  await run("pdftoppm", ["-r", "60", "-png", pdf, join(pageDir, "p")]);
  // pdftoppm pads the page number to the width of the page count: p-1.png or p-01.png.
  const pages = readdirSync(pageDir)
    .map((f) => [f, /^p-(\d+)\.png$/.exec(f)])
    .filter(([, m]) => m)
    .map(([f, m]) => [f, Number(m[1])]);
  for (const [f, n] of pages) renameSync(join(pageDir, f), join(pageDir, `${n}.png`));
  return pages.length;
}

function fileHash(path) {
  return createHash("sha256").update(readFileSync(path)).digest("hex").slice(0, 16);
}

function readManifest(path) {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return null;
  }
}

/** Renders `items` with one build into sideDir; answers { name → { pages, today } }. */
async function renderSide(label, exe, sideDir, items, raster) {
  const started = Date.now();
  const bridge = await Bridge.start(exe, label);
  const rendered = {};
  const pending = [];
  try {
    const work = join(sideDir, "work");
    mkdirSync(work, { recursive: true });
    mkdirSync(join(sideDir, "pdf"), { recursive: true });
    const made = await createData(bridge, work);
    const ref = await bridge.invoke("reference_data", {});
    const presets = Object.fromEntries(ref.themes.map((t) => [t.id, t]));
    console.log(`${label}: data made in ${((Date.now() - started) / 1000).toFixed(1)} s; rendering ${items.length} items`);

    for (const theme of THEMES)
      for (const lang of LANGS) {
        const batch = items.filter((it) => it.theme === theme && it.lang === lang);
        if (!batch.length) continue;
        const b = BUSINESSES[lang];
        const { businessId, customerIds, docs } = made[lang];
        const p = presets[theme];
        // As the design tab's theme card sets it: the preset's look over the defaults.
        const design = { ...ref.theme_defaults, theme: p.id, primary: p.primary, accent: p.accent, font: p.font, heading_font: p.heading_font, show_unit: b.showUnit };
        await bridge.invoke("set_setting", { business_id: businessId, key: "theme", value: design });
        for (const it of batch) {
          const pageDir = join(sideDir, "pages", it.name);
          const today = localToday();
          if (it.type === "sample") {
            const url = await bridge.invoke("preview_theme", { business_id: businessId, config: design, kind: it.kind, language: lang });
            const m = /^data:image\/png;base64,(.*)$/s.exec(url);
            if (!m) throw new Error(`${label}: preview_theme of ${it.label} answered no PNG`);
            rmSync(pageDir, { recursive: true, force: true });
            mkdirSync(pageDir, { recursive: true });
            writeFileSync(join(pageDir, "1.png"), Buffer.from(m[1], "base64"));
            rendered[it.name] = { pages: 1, today };
            continue;
          }
          const pdf = join(sideDir, "pdf", `${it.name}.pdf`);
          rmSync(pdf, { force: true });
          const path = await bridge.choose("save", pdf, { defaultPath: basename(pdf), filters: [{ name: "PDF", extensions: ["pdf"] }] });
          if (it.type === "doc") {
            await bridge.invoke("save_document_pdf", { business_id: businessId, id: docs[`${it.kind}/${it.lines}`], path });
          } else {
            const args = { customer_id: customerIds[0], currency: b.business.currency, from: STATEMENT_FROM, to: STATEMENT_TO };
            await bridge.invoke("save_statement_pdf", { business_id: businessId, args, path });
          }
          pending.push(raster(() => rasterise(pdf, pageDir)).then((pages) => (rendered[it.name] = { pages, today })));
        }
      }
    await bridge.stop();
    await Promise.all(pending);
  } finally {
    await bridge.stop();
    await Promise.allSettled(pending);
  }
  console.log(`${label}: ${items.length} items rendered in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  return rendered;
}

/** Renders what the side still needs and answers its manifest's items for the run. */
async function prepareSide(label, exe, out, items, reuse, raster) {
  const sideDir = join(out, label);
  const manifestPath = join(sideDir, "manifest.json");
  const exeHash = fileHash(exe);
  const old = readManifest(manifestPath);
  const same = old && old.exeHash === exeHash && old.data === DATA_FINGERPRINT;
  const known = same ? old.items : {};
  const today = localToday();
  let needed = items;
  if (reuse && same) {
    needed = items.filter((it) => {
      const had = known[it.name];
      if (!had || !existsSync(join(sideDir, "pages", it.name, `${had.pages}.png`))) return true;
      return it.today && had.today !== today;
    });
    const stale = needed.filter((it) => known[it.name]).length;
    console.log(`${label}: reusing ${items.length - needed.length} items from the earlier run${stale ? `, rendering ${stale} again that show today's date` : ""}${needed.length - stale ? `, rendering ${needed.length - stale} missing` : ""}`);
  } else if (reuse) {
    console.log(`${label}: the earlier run in ${sideDir} used another executable or other data; rendering everything`);
  }
  const itemsOut = { ...known };
  if (needed.length) Object.assign(itemsOut, await renderSide(label, exe, sideDir, needed, raster));
  mkdirSync(sideDir, { recursive: true });
  writeFileSync(manifestPath, JSON.stringify({ exe, exeHash, data: DATA_FINGERPRINT, items: itemsOut }, null, 1));
  return itemsOut;
}

// ---------------------------------------------------------------------------------------------
// Comparison

function comparePages(oldPng, newPng) {
  const a = decodePng(readFileSync(oldPng));
  const b = decodePng(readFileSync(newPng));
  if (a.width !== b.width || a.height !== b.height)
    return { same: false, fraction: 1, box: [0, 0, Math.max(a.width, b.width) - 1, Math.max(a.height, b.height) - 1], size: `${a.width}×${a.height} → ${b.width}×${b.height}`, a, b };
  if (a.data.equals(b.data)) return { same: true };
  const { width, height } = a;
  const wa = new Uint32Array(a.data.buffer, a.data.byteOffset, width * height);
  const wb = new Uint32Array(b.data.buffer, b.data.byteOffset, width * height);
  let count = 0, x0 = width, y0 = height, x1 = -1, y1 = -1;
  const mask = new Uint8Array(width * height);
  for (let i = 0; i < wa.length; i++)
    if (wa[i] !== wb[i]) {
      mask[i] = 1;
      count++;
      const x = i % width, y = (i - x) / width;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  return { same: false, fraction: count / (width * height), count, box: [x0, y0, x1, y1], size: `${width}×${height}`, a, b, mask };
}

const luminance = (d, i) => (d[i] * 299 + d[i + 1] * 587 + d[i + 2] * 114) / 1000;

/** The old page faded, with ink only the old page has in red, ink only the new page has in blue,
 *  and the differing area framed in orange. */
function diffImage(r) {
  const { a, b, mask } = r;
  const width = Math.max(a.width, b.width), height = Math.max(a.height, b.height);
  const out = Buffer.alloc(width * height * 4);
  const at = (img, x, y) => (x < img.width && y < img.height ? (y * img.width + x) * 4 : -1);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      const ia = at(a, x, y), ib = at(b, x, y);
      const la = ia >= 0 ? luminance(a.data, ia) : 255, lb = ib >= 0 ? luminance(b.data, ib) : 255;
      const differs = mask ? mask[y * width + x] === 1 : la !== lb;
      if (differs && la <= lb) (out[o] = 220), (out[o + 1] = 30), (out[o + 2] = 30);
      else if (differs) (out[o] = 30), (out[o + 1] = 70), (out[o + 2] = 230);
      else out[o] = out[o + 1] = out[o + 2] = Math.round(255 - (255 - la) * 0.3);
      out[o + 3] = 255;
    }
  const [x0, y0, x1, y1] = r.box;
  const frame = (x, y) => {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const o = (y * width + x) * 4;
    (out[o] = 255), (out[o + 1] = 150), (out[o + 2] = 0);
  };
  for (let x = x0 - 3; x <= x1 + 3; x++) frame(x, y0 - 3), frame(x, y1 + 3);
  for (let y = y0 - 3; y <= y1 + 3; y++) frame(x0 - 3, y), frame(x1 + 3, y);
  return encodePng(width, height, out);
}

function table(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => String(r[c]).length)));
  return rows.map((r) => r.map((v, c) => (c === 0 ? String(v).padEnd(widths[c]) : String(v).padStart(widths[c]))).join("  ")).join("\n");
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const items = plannedItems(opts);
  if (!items.length) usage("the filters leave nothing to render");
  mkdirSync(opts.out, { recursive: true });
  const started = Date.now();
  const raster = pool(opts.jobs);
  const todayAtStart = localToday();
  const [oldItems, newItems] = await Promise.all([
    prepareSide("old", opts.oldExe, opts.out, items, opts.reuseOld, raster),
    prepareSide("new", opts.newExe, opts.out, items, false, raster),
  ]);

  const diffDir = join(opts.out, "diff");
  rmSync(diffDir, { recursive: true, force: true });
  mkdirSync(diffDir, { recursive: true });
  const lines = [];
  const say = (s) => (console.log(s), lines.push(s));
  const groups = {};
  const byThemeLang = {};
  for (const it of items) {
    const g = (groups[it.group] ??= { items: 0, oldPages: 0, newPages: 0, compared: 0, identical: 0, differing: 0, countDiffers: 0 });
    const o = oldItems[it.name], n = newItems[it.name];
    g.items++;
    g.oldPages += o.pages;
    g.newPages += n.pages;
    if (o.pages !== n.pages) {
      g.countDiffers++;
      say(`PAGES   ${it.label}: ${o.pages} page(s) before, ${n.pages} now`);
      // The pages only one side has, for looking at beside the others.
      for (let p = Math.min(o.pages, n.pages) + 1; p <= Math.max(o.pages, n.pages); p++) {
        const side = p <= o.pages ? "old" : "new";
        copyFileSync(join(opts.out, side, "pages", it.name, `${p}.png`), join(diffDir, `${it.name}-p${p}-${side}.png`));
      }
    }
    for (let p = 1; p <= Math.min(o.pages, n.pages); p++) {
      const oldPng = join(opts.out, "old", "pages", it.name, `${p}.png`);
      const newPng = join(opts.out, "new", "pages", it.name, `${p}.png`);
      const r = comparePages(oldPng, newPng);
      g.compared++;
      if (r.same) {
        g.identical++;
        continue;
      }
      g.differing++;
      const key = `${it.group}|${it.theme}|${it.lang}`;
      byThemeLang[key] = (byThemeLang[key] ?? 0) + 1;
      const base = join(diffDir, `${it.name}-p${p}`);
      copyFileSync(oldPng, `${base}-old.png`);
      copyFileSync(newPng, `${base}-new.png`);
      writeFileSync(`${base}-diff.png`, diffImage(r));
      const [x0, y0, x1, y1] = r.box;
      say(`DIFF    ${it.label} page ${p}: ${(r.fraction * 100).toFixed(2)}% of pixels differ, box x ${x0}–${x1} y ${y0}–${y1} of ${r.size}  (${basename(base)}-diff.png)`);
    }
  }
  if (items.some((it) => it.today) && localToday() !== todayAtStart)
    say(`NOTE    the date changed during the run: statements show the day they were rendered, so theirs may differ for that reason`);

  say("");
  const rows = [["", "items", "pages old", "pages new", "compared", "identical", "differing", "page count differs"]];
  const total = { items: 0, oldPages: 0, newPages: 0, compared: 0, identical: 0, differing: 0, countDiffers: 0 };
  for (const [name, g] of Object.entries(groups)) {
    rows.push([name, g.items, g.oldPages, g.newPages, g.compared, g.identical, g.differing, g.countDiffers]);
    for (const k of Object.keys(total)) total[k] += g[k];
  }
  rows.push(["total", total.items, total.oldPages, total.newPages, total.compared, total.identical, total.differing, total.countDiffers]);
  say(table(rows));
  if (Object.keys(byThemeLang).length) {
    say("");
    say("differing pages by theme and language:");
    const groupNames = Object.keys(groups);
    const head = ["", ...opts.langs.flatMap((l) => groupNames.map((g) => `${l} ${g.split(" ").at(-1).slice(0, 4)}`))];
    const grid = [head];
    for (const theme of opts.themes) grid.push([theme, ...opts.langs.flatMap((l) => groupNames.map((g) => byThemeLang[`${g}|${theme}|${l}`] ?? 0))]);
    say(table(grid));
  }
  say("");
  say(`old: ${opts.oldExe}\nnew: ${opts.newExe}\nimages: ${join(opts.out, "old", "pages")}, ${join(opts.out, "new", "pages")}; differing pages: ${diffDir}`);
  say(`${((Date.now() - started) / 1000).toFixed(1)} s`);
  writeFileSync(join(opts.out, "report.txt"), lines.join("\n") + "\n");
}

main().catch((e) => {
  console.error(e?.stack ?? String(e));
  process.exit(1);
});
