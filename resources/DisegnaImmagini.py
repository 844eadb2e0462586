#!/usr/bin/env python3
"""Draws the window's pictures and writes them as 256-colour .ico and .bmp files, and the logo
as the desktop's application icon (RGBA PNG files in hicolor/<size>/apps/).

Run from anywhere: python3 resources/DisegnaImmagini.py [output folder]
(the default is the folder of this script). Only the standard library is used: the shapes are
rasterised with 4x4 supersampling, each picture gets its own 256-colour palette by median cut,
and icons get a 1-bit transparency mask (edge pixels are blended against a light background).

The look: slate blue (59, 70, 96) as the header text, orange (255, 85, 0) as the progress bars,
white window background. Logo: a globe with a download badge; header icon: a box receiving an
arrow; buttons: a download arrow into a tray and a cancel mark, each with a brighter second
picture for the hovered look.
"""

import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel side
SFONDO_BORDI = (246, 246, 246)  # what anti-aliased icon edges are blended against

ARANCIO = (255, 85, 0)
ARDESIA = (59, 70, 96)


# ---------------------------------------------------------------- rasteriser

class Tela:
    """An RGBA canvas of floats; shapes are painted with coverage from supersampling."""

    def __init__(self, larghezza, altezza, scala=1.0):
        self.w, self.h, self.s = larghezza, altezza, scala
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(larghezza)] for _ in range(altezza)]

    def dipingi(self, dentro, colore, alfa=1.0, riquadro=None):
        """Paints shape `dentro(x, y)` (design units) with `colore(x, y)` or a fixed colour."""
        s = self.s
        x0, y0, x1, y1 = riquadro if riquadro else (0, 0, self.w / s, self.h / s)
        px0, py0 = max(0, int(math.floor(x0 * s)) - 1), max(0, int(math.floor(y0 * s)) - 1)
        px1, py1 = min(self.w, int(math.ceil(x1 * s)) + 1), min(self.h, int(math.ceil(y1 * s)) + 1)
        fisso = colore if isinstance(colore, tuple) else None
        for py in range(py0, py1):
            for px in range(px0, px1):
                hit = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if dentro((px + (sx + 0.5) / SS) / s, (py + (sy + 0.5) / SS) / s):
                            hit += 1
                if hit == 0:
                    continue
                a = alfa * hit / (SS * SS)
                c = fisso or colore((px + 0.5) / s, (py + 0.5) / s)
                r, g, b, A = self.px[py][px]
                na = a + A * (1 - a)
                if na <= 0:
                    continue
                mix = lambda old, new: (new * a + old * A * (1 - a)) / na
                self.px[py][px] = (mix(r, c[0]), mix(g, c[1]), mix(b, c[2]), na)

    def pixel_opachi(self, soglia=0.4):
        """Rows of ((r, g, b) or None for transparent), edges blended against SFONDO_BORDI."""
        righe = []
        for riga in self.px:
            out = []
            for r, g, b, a in riga:
                if a < soglia:
                    out.append(None)
                else:
                    out.append(tuple(int(round(c * a + f * (1 - a))) for c, f in zip((r, g, b), SFONDO_BORDI)))
            righe.append(out)
        return righe

    def pixel_rgba(self):
        """Rows of (r, g, b, a) bytes with true transparency, for PNG."""
        return [[tuple(int(round(v * 255)) if k == 3 else int(round(v)) for k, v in enumerate(p)) for p in riga]
                for riga in self.px]

    def pixel_pieni(self, sfondo=(255, 255, 255)):
        return [[tuple(int(round(c * a + f * (1 - a))) for c, f in zip((r, g, b), sfondo))
                 for r, g, b, a in riga] for riga in self.px]


def cerchio(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rettangolo_arrotondato(x0, y0, x1, y1, raggio):
    def dentro(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + raggio), x1 - raggio)
        cy = min(max(y, y0 + raggio), y1 - raggio)
        return (x - cx) ** 2 + (y - cy) ** 2 <= raggio * raggio
    return dentro


def poligono(punti):
    def dentro(x, y):
        c = False
        n = len(punti)
        for i in range(n):
            xa, ya = punti[i]
            xb, yb = punti[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return dentro


def segmento(xa, ya, xb, yb, spessore):
    dx, dy = xb - xa, yb - ya
    l2 = dx * dx + dy * dy
    def dentro(x, y):
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / l2))
        return (x - xa - t * dx) ** 2 + (y - ya - t * dy) ** 2 <= (spessore / 2) ** 2
    return dentro


def unione(*forme):
    return lambda x, y: any(f(x, y) for f in forme)


def intersezione(*forme):
    return lambda x, y: all(f(x, y) for f in forme)


def differenza(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def gradiente(c0, c1, y0, y1, x0=None, x1=None):
    """Linear blend from c0 to c1 along y (or along x when x0/x1 are given)."""
    def colore(x, y):
        t = (x - x0) / (x1 - x0) if x0 is not None else (y - y0) / (y1 - y0)
        t = max(0.0, min(1.0, t))
        return tuple(a + (b - a) * t for a, b in zip(c0, c1))
    return colore


def schiarisci(c, t):
    return tuple(v + (255 - v) * t for v in c)


def scurisci(c, t):
    return tuple(v * (1 - t) for v in c)


# ---------------------------------------------------------------- 256-colour output

def tavolozza(righe, massimo):
    """Median cut over the colours used: at most `massimo` colours and a colour -> index map."""
    conti = {}
    for riga in righe:
        for c in riga:
            if c is not None:
                conti[c] = conti.get(c, 0) + 1
    scatole = [list(conti)]
    while len(scatole) < massimo:
        # Split the box with the widest channel range that still can be split.
        migliore, asse, ampiezza = None, 0, -1
        for i, sc in enumerate(scatole):
            if len(sc) < 2:
                continue
            for k in range(3):
                vals = [c[k] for c in sc]
                if max(vals) - min(vals) > ampiezza:
                    migliore, asse, ampiezza = i, k, max(vals) - min(vals)
        if migliore is None or ampiezza == 0:
            break
        sc = sorted(scatole.pop(migliore), key=lambda c: c[asse])
        peso = sum(conti[c] for c in sc)
        acc, taglio = 0, 1
        for j, c in enumerate(sc):
            acc += conti[c]
            if acc * 2 >= peso:
                taglio = max(1, min(len(sc) - 1, j + 1))
                break
        scatole += [sc[:taglio], sc[taglio:]]
    colori, indice = [], {}
    for sc in scatole:
        if not sc:
            continue
        peso = sum(conti[c] for c in sc)
        media = tuple(int(round(sum(c[k] * conti[c] for c in sc) / peso)) for k in range(3))
        for c in sc:
            indice[c] = len(colori)
        colori.append(media)
    return colori, indice


def dib_8bit(righe, con_maschera):
    """A BITMAPINFOHEADER, 256 palette entries and 8-bit bottom-up rows (and the AND mask)."""
    h, w = len(righe), len(righe[0])
    riserva = 1 if con_maschera else 0  # index 0 stays black for transparent pixels
    colori, indice = tavolozza(righe, 256 - riserva)
    colori = [(0, 0, 0)] * riserva + colori
    passo = (w + 3) & ~3
    bits = bytearray()
    for riga in reversed(righe):
        bits += bytes(0 if c is None else indice[c] + riserva for c in riga) + bytes(passo - w)
    maschera = bytearray()
    if con_maschera:
        passo_m = ((w + 31) // 32) * 4
        for riga in reversed(righe):
            r = bytearray(passo_m)
            for x, c in enumerate(riga):
                if c is None:
                    r[x // 8] |= 0x80 >> (x % 8)
            maschera += r
    altezza = h * 2 if con_maschera else h
    intestazione = struct.pack('<IiiHHIIiiII', 40, w, altezza, 1, 8, 0, len(bits) + len(maschera),
                               2835, 2835, 256, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in colori)
    pal += bytes(4 * (256 - len(colori)))
    return intestazione + pal + bytes(bits) + bytes(maschera)


def scrivi_bmp(percorso, righe):
    dib = dib_8bit(righe, False)
    testa = struct.pack('<2sIHHI', b'BM', 14 + len(dib), 0, 0, 14 + 40 + 1024)
    with open(percorso, 'wb') as f:
        f.write(testa + dib)


def scrivi_ico(percorso, immagini):
    """`immagini`: rows of pixels (None transparent), one per size, smallest first."""
    dati = [dib_8bit(r, True) for r in immagini]
    out = struct.pack('<HHH', 0, 1, len(dati))
    posizione = 6 + 16 * len(dati)
    for righe, d in zip(immagini, dati):
        out += struct.pack('<BBBBHHII', len(righe[0]) % 256, len(righe) % 256, 0, 0, 1, 8, len(d), posizione)
        posizione += len(d)
    with open(percorso, 'wb') as f:
        f.write(out + b''.join(dati))


def scrivi_png(percorso, righe):
    """An 8-bit RGBA PNG, without the time or any other chunk that would change between runs."""
    def blocco(tipo, dati):
        return struct.pack('>I', len(dati)) + tipo + dati + struct.pack('>I', zlib.crc32(tipo + dati))
    grezzi = b''.join(b'\x00' + bytes(c for pixel in riga for c in pixel) for riga in righe)
    testa = struct.pack('>IIBBBBB', len(righe[0]), len(righe), 8, 6, 0, 0, 0)
    os.makedirs(os.path.dirname(percorso), exist_ok=True)
    with open(percorso, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + blocco(b'IHDR', testa) + blocco(b'IDAT', zlib.compress(grezzi, 9)) +
                blocco(b'IEND', b''))


# ---------------------------------------------------------------- the pictures
# Icons are drawn on a 32-unit design grid and rendered at each size.

def globo_con_badge(t):
    blu_chiaro, blu_scuro = (86, 140, 214), (34, 66, 138)
    globo = cerchio(14.5, 14.5, 12.5)
    t.dipingi(globo, gradiente(blu_chiaro, blu_scuro, 2, 27))
    linea = (170, 205, 245)
    meridiani = unione(
        differenza(cerchio(14.5, 14.5, 12.5), cerchio(14.5, 14.5, 11.4)),
        intersezione(globo, differenza(lambda x, y: ((x - 14.5) / 5.6) ** 2 + ((y - 14.5) / 12.5) ** 2 <= 1,
                                       lambda x, y: ((x - 14.5) / 4.5) ** 2 + ((y - 14.5) / 11.4) ** 2 <= 1)),
        intersezione(globo, lambda x, y: abs(y - 14.5) <= 0.55),
        intersezione(globo, lambda x, y: abs(y - 8.3) <= 0.5),
        intersezione(globo, lambda x, y: abs(y - 20.7) <= 0.5),
        intersezione(globo, lambda x, y: abs(x - 14.5) <= 0.55),
    )
    t.dipingi(meridiani, linea, alfa=0.85)
    # Shine at the top left.
    t.dipingi(intersezione(globo, cerchio(10, 9, 6.5)), (255, 255, 255), alfa=0.18)
    # The download badge.
    t.dipingi(cerchio(23.5, 23.5, 8.2), (255, 255, 255))
    t.dipingi(cerchio(23.5, 23.5, 7.0), gradiente(schiarisci(ARANCIO, 0.25), scurisci(ARANCIO, 0.12), 16.5, 30.5))
    t.dipingi(freccia_giu(23.5, 18.6, 28.4, 1.6, 4.4, 4.4), (255, 255, 255))


def freccia_giu(cx, alto, punta, mezzo_fusto, mezza_testa, testa=None):
    """A down arrow: a shaft of half width `mezzo_fusto`, a head of half width `mezza_testa`."""
    testa = testa if testa is not None else (punta - alto) * 0.5
    inizio_testa = punta - testa
    return poligono([
        (cx - mezzo_fusto, alto), (cx + mezzo_fusto, alto), (cx + mezzo_fusto, inizio_testa),
        (cx + mezza_testa, inizio_testa), (cx, punta), (cx - mezza_testa, inizio_testa),
        (cx - mezzo_fusto, inizio_testa)])


def scatola_con_freccia(t):
    corpo_chiaro, corpo_scuro = schiarisci(ARDESIA, 0.35), ARDESIA
    # The box: a front face and the dark opening at its top.
    t.dipingi(rettangolo_arrotondato(3, 15, 29, 29.5, 2.5), gradiente(corpo_chiaro, corpo_scuro, 15, 29.5))
    t.dipingi(rettangolo_arrotondato(6, 15, 26, 18.2, 1.2), scurisci(ARDESIA, 0.45))
    t.dipingi(rettangolo_arrotondato(5, 21.5, 27, 22.6, 0.5), schiarisci(ARDESIA, 0.6), alfa=0.6)
    # The arrow dropping into it, with a white outline so that it reads on the box.
    t.dipingi(freccia_giu(16, 1.5, 22.5, 4.6, 10.2, 9.5), (255, 255, 255))
    t.dipingi(freccia_giu(16, 2.8, 20.8, 3.2, 8.4, 8.0),
              gradiente(schiarisci(ARANCIO, 0.3), scurisci(ARANCIO, 0.1), 3, 21))


def pulsante_download(t, acceso):
    arancio = (255, 125, 20) if acceso else ARANCIO
    vassoio = schiarisci(ARDESIA, 0.18) if acceso else ARDESIA
    # The tray: a U open at the top.
    t.dipingi(unione(segmento(5, 21, 5, 27, 3.2), segmento(5, 27, 27, 27, 3.2), segmento(27, 27, 27, 21, 3.2)),
              gradiente(schiarisci(vassoio, 0.25), vassoio, 19, 29))
    t.dipingi(freccia_giu(16, 2, 23.5, 4.4, 10.5, 10.5),
              gradiente(schiarisci(arancio, 0.3), scurisci(arancio, 0.1), 2, 23.5))
    if acceso:
        t.dipingi(intersezione(freccia_giu(16, 2, 23.5, 4.4, 10.5, 10.5), lambda x, y: x < 16),
                  (255, 255, 255), alfa=0.22)


def pulsante_annulla(t, acceso):
    rosso = (232, 72, 58) if acceso else (205, 45, 38)
    t.dipingi(cerchio(16, 16, 13.5), gradiente(schiarisci(rosso, 0.2), scurisci(rosso, 0.2), 2.5, 29.5))
    t.dipingi(differenza(cerchio(16, 16, 13.5), cerchio(16, 16, 12.2)), scurisci(rosso, 0.35), alfa=0.7)
    if acceso:
        t.dipingi(intersezione(cerchio(16, 16, 12.2), cerchio(12, 9, 8)), (255, 255, 255), alfa=0.2)
    t.dipingi(unione(segmento(10.5, 10.5, 21.5, 21.5, 4.2), segmento(21.5, 10.5, 10.5, 21.5, 4.2)), (255, 255, 255))


def icona(disegna, lato):
    t = Tela(lato, lato, lato / 32.0)
    disegna(t)
    return t.pixel_opachi()


def sfondo_intestazione(scala=1):
    """The header band, 201 by 47 design pixels, at `scala` pixels each."""
    lw, lh = 201, 47
    w, h = lw * scala, lh * scala
    t = Tela(w, h, scala)
    alto, basso = (226, 234, 247), (248, 250, 254)
    t.dipingi(lambda x, y: True, gradiente(alto, basso, 0, lh))
    # Faint arcs, the update motif, fading into the window's white background on the right.
    for r in (30, 40, 50, 60):
        t.dipingi(lambda x, y, r=r: abs(math.hypot(x - 150, y - 60) - r) <= 1.2, (255, 255, 255), alfa=0.55)
    righe = t.pixel_pieni()
    # Horizontal fade to white over the right third, so the band ends in the window colour.
    for y in range(h):
        for x in range(w):
            f = max(0.0, min(1.0, ((x + 0.5) / scala - 0.5 - 130) / 70.0))
            righe[y][x] = tuple(int(round(c + (255 - c) * f * f)) for c in righe[y][x])
    return righe


def linea_intestazione(scala=1):
    """The orange line under the header, 200 by 2 design pixels, at `scala` pixels each."""
    w = 200 * scala
    def riga(inizio, fine):
        return [tuple(int(round(a + (b - a) * x / (w - 1))) for a, b in zip(inizio, fine)) for x in range(w)]
    return [riga(ARANCIO, (255, 150, 70))] * scala + [riga((255, 208, 182), (255, 232, 214))] * scala


LATI_ICONA_DESKTOP = (16, 24, 32, 48, 64, 128, 256)

# Picture N + 1000 is picture N at twice its size, for screens with two device pixels a pixel.
DOPPIA = 1000


def main():
    cartella = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    icone = (
        (101, 'Logo', globo_con_badge, (16, 32)),
        (227, 'Intestazione', scatola_con_freccia, (16, 32)),
        (116, 'Download', lambda t: pulsante_download(t, False), (24,)),
        (117, 'DownloadAcceso', lambda t: pulsante_download(t, True), (24,)),
        (119, 'Annulla', lambda t: pulsante_annulla(t, False), (24,)),
        (120, 'AnnullaAcceso', lambda t: pulsante_annulla(t, True), (24,)),
    )
    for numero, nome, disegna, lati in icone:
        scrivi_ico(os.path.join(cartella, '%s%d.ico' % (nome, numero)), [icona(disegna, lato) for lato in lati])
        scrivi_ico(os.path.join(cartella, '%s%d.ico' % (nome, numero + DOPPIA)), [icona(disegna, 2 * lati[-1])])
    for numero, nome, disegna in ((102, 'LineaIntestazione', linea_intestazione),
                                  (104, 'SfondoIntestazione', sfondo_intestazione)):
        scrivi_bmp(os.path.join(cartella, '%s%d.bmp' % (nome, numero)), disegna())
        scrivi_bmp(os.path.join(cartella, '%s%d.bmp' % (nome, numero + DOPPIA)), disegna(2))
    # The logo once more as the desktop's application icon, in the sizes of the hicolor theme.
    for lato in LATI_ICONA_DESKTOP:
        t = Tela(lato, lato, lato / 32.0)
        globo_con_badge(t)
        scrivi_png(os.path.join(cartella, 'hicolor', '%dx%d' % (lato, lato), 'apps', 'vqrn-webupdate.png'),
                   t.pixel_rgba())


if __name__ == '__main__':
    main()
