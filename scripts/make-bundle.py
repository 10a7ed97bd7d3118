#!/usr/bin/env python3
"""Packs the MCP bundle (.mcpb) of one platform: a zip with manifest.json, the two programs in
server/ and the engine libraries in server/resources/engine, where the programs look first.

Usage: make-bundle.py --out FILE --version V --platform linux|win32 --server EXE --cli EXE
                      --engine DIR [--strip STRIP] [--run PREFIX ...]

The manifest's tool list is what the built server answers to tools/list, so it always matches
the tool table; --run names what runs the server (Wine for the Windows build), each word once.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

MODEL_FILE = "translategemma-4b-it-Q4_K_M.gguf"


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True, choices=["linux", "win32"])
    parser.add_argument("--server", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--strip", default="")
    parser.add_argument("--run", action="append", default=[])
    return parser.parse_args()


def list_tools(run, server):
    """The server's own tools/list answer, as name and description pairs."""
    requests = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                    "clientInfo": {"name": "make-bundle", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/list"},
    ]
    stdin = "".join(json.dumps(r) + "\n" for r in requests)
    done = subprocess.run(run + [server], input=stdin, capture_output=True, text=True,
                          timeout=300, check=True)
    # Wine may write its own lines into the same stream: only the reply to the listing counts.
    for line in done.stdout.splitlines():
        try:
            message = json.loads(line)
        except ValueError:
            continue
        if isinstance(message, dict) and message.get("id") == 2 and "result" in message:
            return [{"name": t["name"], "description": t["description"]}
                    for t in message["result"]["tools"]]
    sys.exit(f"make-bundle: no tools/list reply from {server}:\n{done.stdout}{done.stderr}")


def manifest(args, tools, exe):
    command = "${__dirname}/server/quorvel-translate" + exe
    return {
        "manifest_version": "0.3",
        "name": "quorvel-translate",
        "display_name": "Quorvel Translate",
        "version": args.version,
        "description": "Translates documents and texts into 38 languages on this computer, "
                       "keeping their formatting.",
        "long_description": (
            "Translates DOCX, PPTX, XLSX, ODT, ODS, ODP, SRT, VTT, TXT, Markdown and PDF files "
            "and short texts with a local GGUF model through the llama.cpp libraries in the "
            "bundle. Nothing leaves the computer. The translated copy is written next to the "
            "original as name.<lang>.<ext>. Needs the model file (by default " + MODEL_FILE +
            ", about 2.5 GB): fetch it with `quorvel model pull`, then pick it here."),
        "author": {"name": "The Quorvel Translate developers"},
        "license": "MIT",
        "keywords": ["translation", "documents", "offline", "llama.cpp"],
        "server": {
            "type": "binary",
            "entry_point": "server/quorvel-translate" + exe,
            "mcp_config": {
                "command": command,
                "args": [],
                "env": {"TRANSLATE_LLM_MODEL": "${user_config.model_path}"},
            },
        },
        "tools": tools,
        "user_config": {
            "model_path": {
                "type": "file",
                "title": "Model file",
                "description": "The GGUF translation model, such as " + MODEL_FILE + ".",
                "required": True,
            },
        },
        "compatibility": {"platforms": [args.platform]},
    }


def copy_engine(engine, dest):
    """Real files under the names the programs load: a link is replaced by its target's bytes,
    and a target reached through a link is not copied twice (the libraries find each other by
    their recorded names, which the loader matches against those already loaded)."""
    os.makedirs(dest)
    names = sorted(os.listdir(engine))
    linked = {os.path.basename(os.path.realpath(os.path.join(engine, n)))
              for n in names if os.path.islink(os.path.join(engine, n))}
    for name in names:
        source = os.path.join(engine, name)
        if name in linked or not os.path.isfile(source):
            continue
        shutil.copyfile(source, os.path.join(dest, name))


def strip(strip_program, paths, args):
    if strip_program:
        subprocess.run([strip_program, *args, *paths], check=True)


def main():
    args = parse_args()
    exe = ".exe" if args.platform == "win32" else ""
    tools = list_tools(args.run, args.server)
    with tempfile.TemporaryDirectory() as stage:
        server = os.path.join(stage, "server")
        engine = os.path.join(server, "resources", "engine")
        copy_engine(args.engine, engine)
        os.makedirs(server, exist_ok=True)
        programs = []
        for program in (args.server, args.cli):
            programs.append(os.path.join(server, os.path.basename(program)))
            shutil.copyfile(program, programs[-1])
        strip(args.strip, programs, [])
        if args.platform == "linux":
            strip(args.strip, [os.path.join(engine, n) for n in os.listdir(engine)],
                  ["--strip-unneeded"])
        with open(os.path.join(stage, "manifest.json"), "w", encoding="utf-8") as f:
            json.dump(manifest(args, tools, exe), f, indent=2, ensure_ascii=False)
            f.write("\n")
        write_zip(stage, args.out)


def write_zip(stage, out):
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as bundle:
        for folder, dirs, files in os.walk(stage):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                entry = zipfile.ZipInfo(os.path.relpath(path, stage), (2026, 1, 1, 0, 0, 0))
                entry.compress_type = zipfile.ZIP_DEFLATED
                # Unix modes in the entry, so the host unpacks runnable programs.
                executable = name.startswith("quorvel")
                entry.external_attr = (0o100755 if executable else 0o100644) << 16
                entry.create_system = 3
                with open(path, "rb") as f:
                    bundle.writestr(entry, f.read(), compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    main()
