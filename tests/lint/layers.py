#!/usr/bin/env python3
"""Names every include of the core that runs up a layer.

The core (src/core) is stacked in layers; a file includes only headers of its own layer and the
layers below it. Within a layer, areas include each other only where one is built on the other:
those pairs are listed below with the reason. The UI (src/ui) includes core headers, never the other
way round. Exit status 1 when anything runs up, with one line per include.
"""
import pathlib
import re
import sys

LAYERS = [
    ("base", "platform"),
    ("crypto",),
    ("net", "config"),
    ("services", "chain"),
    ("chat", "wallet", "migration", "spel", "market"),
    ("app",),
]
RANK = {area: rank for rank, areas in enumerate(LAYERS) for area in areas}

# (from, to) inside one layer, and why the one is built on the other.
SIDEWAYS = {
    ("platform", "base"): "the platform seams raise the base errors",
    ("net", "config"): "the HTTP clients read the extra roots and the server pin from the settings",
    ("config", "net"): "the settings hold the onion transport's settings",
    ("chain", "services"): "the chains' clients reach the own chain and evmd through the router",
    ("migration", "wallet"): "the balance claim is sent through the wallet's EVM send path",
    ("spel", "wallet"): "the games send through the wallet's EVM send path (zendRauw, wachtOpBon)",
    ("market", "chat"): "an order note is a sealed chat message to the seller",
    ("market", "wallet"): "an order note leaves through the wallet's own-chain send path (zendEigen), as the chat's messages do",
    ("chat", "wallet"): "the chat's messages leave through the wallet's own-chain send path (zendEigen)",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def faults(root: pathlib.Path):
    core = root / "src" / "core"
    for path in sorted(core.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        area = path.relative_to(core).parts[0]
        if area not in RANK:
            yield f"{path.relative_to(root)}: the area '{area}' has no layer"
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target == area:
                continue
            if target not in RANK:
                yield f"{path.relative_to(root)}: includes '{target}/', which is not a core area"
            elif RANK[target] > RANK[area]:
                yield f"{path.relative_to(root)}: {area} includes {target}, a layer above"
            elif RANK[target] == RANK[area] and (area, target) not in SIDEWAYS:
                yield f"{path.relative_to(root)}: {area} includes {target}, beside it in one layer"
    ui_areas = {p.name for p in (root / "src" / "ui").iterdir() if p.is_dir()}
    for path in sorted((root / "src" / "core").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if target in ui_areas and target not in RANK:
                    yield f"{path.relative_to(root)}: the core includes the UI's '{target}/'"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    found = list(faults(root))
    for line in found:
        print(line)
    print(f"layers: {len(found)} include(s) run up a layer" if found else "layers: every include points down")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
