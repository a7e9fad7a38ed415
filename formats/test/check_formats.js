'use strict';
// Checks the Kaitai Struct descriptions of formats/ against the plug-in.
//
// It compiles the descriptions with the Kaitai Struct compiler, parses every
// circuit it is given with the generated JavaScript, and compares what the file
// stores with what `tarvers show --json` says the plug-in read from it, field by
// field. A second pass converts each circuit to format 7 with `tarvers convert`
// and parses the result with the format-7 description alone: the fields that
// show does not print (link offsets, wire routes, host words, Aspect, ...) are
// compared there, and the writer's own file proves the stored-size rule of the
// format-7 area data. The version-2 fixture is compared with the values it was
// built from. The layouts of the project's headers give the offset of every
// field that carries a project name.
//
//   node check_formats.js --node-dir DIR --formats DIR --layouts DIR --tool TOOL
//        --scratch DIR --circuits MANIFEST FILE... [--circuits MANIFEST FILE...]
//        --expect-failure FILE=REASON ... --v2 CIRCUIT VALUES

const fs = require('fs');
const path = require('path');
const childProcess = require('child_process');
const {createRequire} = require('module');

// ---- arguments

function parseArgs(argv) {
    const a = {circuits: [], expectFailure: new Map()};
    for (let i = 0; i < argv.length; ++i) {
        const key = argv[i];
        const next = () => {
            if (i + 1 >= argv.length) throw new Error(`${key} needs a value`);
            return argv[++i];
        };
        switch (key) {
            case '--node-dir': a.nodeDir = next(); break;
            case '--formats': a.formats = next(); break;
            case '--layouts': a.layouts = next(); break;
            case '--tool': a.tool = next(); break;
            case '--scratch': a.scratch = next(); break;
            case '--v2': a.v2 = {circuit: next(), values: next()}; break;
            case '--expect-failure': {
                const [file, reason] = next().split(/=(.*)/s);
                a.expectFailure.set(file, reason);
                break;
            }
            case '--circuits':
            case '--fuzz-inputs': {
                // Fuzz inputs carry control bytes in front of the circuit, and open
                // their version-2 circuits with a manifest of their own.
                const group = {manifest: next(), files: [], fuzz: key === '--fuzz-inputs'};
                if (group.fuzz) group.v2Manifest = next();
                while (i + 1 < argv.length && !argv[i + 1].startsWith('--')) group.files.push(argv[++i]);
                a.circuits.push(group);
                break;
            }
            default: throw new Error(`unknown argument ${key}`);
        }
    }
    for (const k of ['nodeDir', 'formats', 'layouts', 'tool', 'scratch', 'v2'])
        if (!a[k]) throw new Error(`missing --${k.replace(/[A-Z]/g, c => '-' + c.toLowerCase())}`);
    return a;
}

const args = parseArgs(process.argv.slice(2));
const nodeRequire = createRequire(path.join(path.resolve(args.nodeDir), 'package.json'));
const yaml = nodeRequire('js-yaml');
const compiler = nodeRequire('kaitai-struct-compiler');
const {KaitaiStream} = nodeRequire('kaitai-struct');

// ---- results

let passed = 0;
const failures = [];
const skipped = [];

// Each comparison: where, what, the file's value, the plug-in's value.
function same(where, field, fromFile, fromPlugin) {
    const a = JSON.stringify(fromFile);
    const b = JSON.stringify(fromPlugin);
    if (a === b) ++passed;
    else failures.push(`${where}: ${field}: the description reads ${a}, expected ${b}`);
}
function ok(where, what, condition) {
    if (condition) ++passed;
    else failures.push(`${where}: ${what}`);
}
// A field that the comparison leaves out, once per reason and format.
const skipSeen = new Set();
function skip(scope, field, reason) {
    const key = `${scope}|${field}`;
    if (skipSeen.has(key)) return;
    skipSeen.add(key);
    skipped.push(`${scope}: ${field}: ${reason}`);
}

// ---- the descriptions: every field documented, every file compiled

const ksyFiles = fs.readdirSync(args.formats).filter(f => f.endsWith('.ksy')).sort();
const ksy = new Map(ksyFiles.map(f => [f.slice(0, -4), yaml.load(fs.readFileSync(path.join(args.formats, f), 'utf8'))]));

function eachType(description, name, visit) {
    visit(name, description);
    for (const [n, t] of Object.entries(description.types || {})) eachType(t, `${name}::${n}`, visit);
}
for (const [file, description] of ksy) {
    eachType(description, file, (typeName, t) => {
        for (const attr of t.seq || []) ok(`${typeName}.${attr.id}`, 'has a doc entry', typeof attr.doc === 'string');
        for (const [id, inst] of Object.entries(t.instances || {}))
            ok(`${typeName}.${id}`, 'has a doc entry', typeof inst.doc === 'string');
        for (const p of t.params || []) ok(`${typeName}(${p.id})`, 'has a doc entry', typeof p.doc === 'string');
    });
}

const imported = new Set();
const importer = {
    importYaml(name) {
        imported.add(name);
        if (!ksy.has(name)) return Promise.reject(new Error(`import of ${name}: no ${name}.ksy in ${args.formats}`));
        return Promise.resolve(ksy.get(name));
    },
};

// The test gives the format-5 to 7 entries the area length that the module
// decides; the generated getter of `area_length` is made replaceable for that.
function patchAreaLength(source) {
    const anchor = "Object.defineProperty(Entry.prototype, 'areaLength', {";
    return source.includes(anchor) ? source.replace(anchor, anchor + ' configurable: true,') : source;
}

async function compileAll() {
    const files = await compiler.compile('javascript', ksy.get('circuit'), importer, true);
    imported.add('circuit');
    for (const name of ksy.keys()) ok(`${name}.ksy`, 'is compiled through circuit.ksy', imported.has(name));
    const out = path.join(path.resolve(args.nodeDir), 'generated');
    fs.rmSync(out, {recursive: true, force: true});
    fs.mkdirSync(out, {recursive: true});
    for (const [name, source] of Object.entries(files)) fs.writeFileSync(path.join(out, name), patchAreaLength(source));
    return (name) => require(path.join(out, name + '.js'));
}

// ---- parsing

let generated;  // module loader of the generated parsers

function toArrayBuffer(buf) {
    return buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength);
}

// Parses a circuit. `areaOf(version, entry)`, when given, is the area length that
// the component's module decides (formats 5 to 7); else the description's own.
function parseCircuit(bytes, areaOf) {
    const Circuit = generated('Circuit').Circuit;
    const restore = [];
    if (areaOf) {
        for (const [version, name] of [[7, 'CircuitV7'], [6, 'CircuitV6'], [5, 'CircuitV5']]) {
            const proto = generated(name)[name].Entry.prototype;
            const original = Object.getOwnPropertyDescriptor(proto, 'areaLength');
            Object.defineProperty(proto, 'areaLength', {configurable: true, get() { return areaOf(version, this); }});
            restore.push(() => Object.defineProperty(proto, 'areaLength', original));
        }
    }
    try {
        const c = new Circuit(new KaitaiStream(toArrayBuffer(bytes)));
        c._read();
        return c.contents;
    } finally {
        restore.forEach(f => f());
    }
}

// ---- the module manifest the tool opens a circuit with

function loadModules(file) {
    const m = JSON.parse(fs.readFileSync(file, 'utf8'));
    const byType = new Map();
    for (const e of m.modules) {
        const typeId = typeof e.typeId === 'number' ? e.typeId : Number(e.typeId);
        byType.set(typeId >>> 0, {
            name: e.name,
            memDonDll: e.memDonDll || 0,
            // A curve module keeps a curve block of 2976 bytes as its area data.
            areaCompo: e.curve ? 2976 : e.areaCompo || 0,
            openCompo: !!e.openCompo,
        });
    }
    return byType;
}

// ---- values as the tool prints them

const hex32 = v => '0x' + (v >>> 0).toString(16).toUpperCase().padStart(8, '0');
const hexBytes = b => Buffer.from(b).toString('hex');
function digest(bytes) {
    let h = 2166136261 >>> 0;
    for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0;
    return h.toString(16).padStart(8, '0');
}
const cut = (text, units) => (text.length > units ? text.slice(0, units) : text);

const kLabelType = 0x0AC1C8B3;  // format 3 moves the texts of this type
const kCurveLimits = new Map([[0x275395C5, 0.01], [0x275395C9, 1e20]]);
const kCurveLimitOffset = 2968;

// The 20 texts as an open of this format carries them into the record.
function openedTexts(version, rec) {
    const stored = rec.texts.map(t => t.text);
    if (version === 7) return stored;
    if (version === 6) return stored.map(t => cut(t, 15));
    if (version === 3 && rec.typeId === kLabelType)
        return [stored[0], stored[1], '', stored[2], stored[3], stored[4], stored[5], ...Array(13).fill('')];
    return stored;
}

function openedPrefix(version, rec) {
    return version === 6 ? cut(rec.prefix.text, 9) : rec.prefix.text;
}

function sideEntries(version, rec) {
    return version === 7 ? rec.sideBlocks : rec.sideTable;
}

// The area block that the open leaves for component i: the module decides its
// size; its content is the file's, zeros where OpenCompo cleared it or nothing
// was read, and for formats 3 and 4 what the area section put there.
function openedArea(version, contents, i, modules) {
    const entry = contents.entries[i];
    const module = modules.get(entry.record.typeId);
    const n = module ? module.areaCompo : 0;
    if (n <= 0) return null;
    const block = new Uint8Array(n);
    if (version >= 5 && !module.openCompo) block.set(entry.area.subarray(0, Math.min(n, entry.area.length)));
    if (version <= 4) {
        for (const b of contents.areaSection.blocks) {
            if (b.header.hasData === 0 || b.header.compoIndex !== i) continue;
            if (b.header.dataLength === n) {
                block.set(b.data);
            } else if (kCurveLimits.has(b.header.typeId)) {
                block.set(b.data.subarray(0, Math.min(n, b.data.length)));
                new DataView(block.buffer).setFloat64(kCurveLimitOffset, kCurveLimits.get(b.header.typeId), true);
            }
        }
    }
    return block;
}

// ---- comparison with `tarvers show --json`

function compareHeader(where, version, c, shown) {
    same(where, 'format', c.version, shown.format);
    same(where, 'Count', c.count, shown.count);
    same(where, 'LastIndex', c.count - 1, shown.lastIndex);
    same(where, 'DocMode', version >= 5 ? c.docMode : c.openedDocMode, shown.docMode);
    const t = c.trailer;
    if (version >= 6) {
        if (t.hasHead) {
            same(where, 'TrackMode', t.trackMode, shown.trackMode);
            same(where, 'DistanceMode', t.distanceMode, shown.distanceMode);
            same(where, 'CreateDate', hexBytes(t.createDate), shown.createDate);
            same(where, 'SaveDate', t.saveDate, shown.saveDateValue);
            // An open closes a title of 22 units after 21.
            same(where, 'Title', cut(t.title.text, 21), shown.title);
        } else {
            skip(`format ${version}`, 'trailer head', 'the file ends inside it, and an open keeps the host\'s values');
        }
        same(where, 'SheetWidth', t.openedSheetWidth, shown.sheetWidth);
        same(where, 'SheetHeight', t.openedSheetHeight, shown.sheetHeight);
        same(where, 'SheetKind', t.openedSheetKind, shown.sheetKind);
    } else {
        same(where, 'TrackMode', t.openedTrackMode, shown.trackMode);
        same(where, 'DistanceMode', t.openedDistanceMode, shown.distanceMode);
        same(where, 'CreateDate', hexBytes(t.createDate), shown.createDate);
        same(where, 'SaveDate', t.saveDate, shown.saveDateValue);
        same(where, 'Title', t.title.text, shown.title);
        same(where, 'SheetWidth', t.sheetWidth, shown.sheetWidth);
        same(where, 'SheetHeight', t.sheetHeight, shown.sheetHeight);
        same(where, 'SheetKind', t.openedSheetKind, shown.sheetKind);
    }
    same(where, 'TrailerInt1', t.openedTrailerInt1, shown.trailerInt1);
    same(where, 'TrailerInt2', t.openedTrailerInt2, shown.trailerInt2);
    skip('all formats', 'saveDate (text)', 'the tool prints SaveDate as a date too; its value is compared');
}

function compareComponent(where, version, c, i, shown, modules) {
    const entry = c.entries[i];
    const rec = entry.record;
    const module = modules.get(rec.typeId);
    same(where, 'TypeId', hex32(rec.typeId), shown.typeId);
    same(where, 'module', module ? module.name : '?', shown.module);
    same(where, 'SubType', rec.subType, shown.subType);
    same(where, 'Prefix', openedPrefix(version, rec), shown.prefix);
    same(where, 'Number', rec.number, shown.number);
    same(where, 'label', openedPrefix(version, rec) + rec.number, shown.label);
    same(where, 'PosX', rec.posX, shown.x);
    same(where, 'PosY', rec.posY, shown.y);
    if (version === 3) {
        // Format 3 stores a size that an open does not take; the host's slot is empty.
        same(where, 'Width (not taken by format 3)', 0, shown.width);
        same(where, 'Height (not taken by format 3)', 0, shown.height);
    } else {
        same(where, 'Width', rec.width, shown.width);
        same(where, 'Height', rec.height, shown.height);
    }
    same(where, 'Angle', rec.angle, shown.angle);
    same(where, 'Style', rec.style, shown.style);
    // Formats 3 to 5 keep no Selected; a plain open leaves the host's slot as it is.
    same(where, 'Selected', version >= 6 ? rec.selected !== 0 : false, shown.selected);
    same(where, 'LinkCount', rec.linkCount, shown.linkCount);
    const links = [];
    for (let k = 0; k < Math.min(rec.linkCount, 61); ++k) {
        const l = rec.links[k];
        if (l.typeId !== 0) links.push({point: k, typeId: hex32(l.typeId), number: l.number, peerSlot: l.peerSlot});
    }
    // peerIndex is the tool's own finding (where the peer stands in the document), not stored.
    skip('all formats', 'links: peerIndex', 'the tool finds the peer in the document; a file stores no index');
    same(where, 'Links', links, (shown.links || []).map(({peerIndex, ...stored}) => stored));
    const texts = [];
    openedTexts(version, rec).forEach((text, index) => { if (text !== '') texts.push({index, text}); });
    same(where, 'Texts', texts, shown.texts);

    // Area data: the module decides the size, the file the content.
    const area = openedArea(version, c, i, modules);
    same(where, 'AreaSize (the module\'s AreaCompo)', area ? area.length : 0, shown.areaSize);
    same(where, 'area data', area ? digest(area) : null, shown.areaDigest === undefined ? null : shown.areaDigest);
    skip(`format ${version}`, version === 7 ? 'AreaSize, AreaData as stored' : 'stored area fields',
         'an open takes the area\'s size from the module and its address from the host');
    same(where, 'ModDataSize (the module\'s MemDonDll)', module ? module.memDonDll : 0, shown.modDataSize);
    skip(`format ${version}`, 'ModData, ModDataSize as stored', 'an open takes them from the module and the host');

    // Side blocks: a block that no module serves is dropped, the later ones move down.
    const blocks = (entry.sideData || [])
        .filter(d => modules.has(d.typeId))
        .map(d => ({typeId: hex32(d.typeId), size: d.size, digest: digest(d.data)}));
    same(where, 'SideBlocks', blocks, shown.sideBlocks);
    skip(`format ${version}`, 'side-block Data', 'addresses: an open gets every block from the host');
}

// ---- comparison with the format-7 file that `tarvers convert` writes

function compareSaved(where, version, c, saved, shown) {
    same(where, 'saved format', saved.version, 7);
    same(where, 'saved Count', saved.count, c.count);
    same(where, 'saved DocMode', saved.docMode, shown.docMode);
    const t = saved.trailer;
    same(where, 'saved Title', t.title.text, shown.title);
    same(where, 'saved CreateDate', hexBytes(t.createDate), shown.createDate);
    same(where, 'saved sheet', [t.sheetWidth, t.sheetHeight, t.sheetKind], [shown.sheetWidth, shown.sheetHeight,
                                                                           shown.sheetKind]);
    same(where, 'saved TrailerInt1, TrailerInt2', [t.trailerInt1, t.trailerInt2], [shown.trailerInt1, shown.trailerInt2]);
    skip('saved files', 'TrackMode, DistanceMode', 'a save replaces them with the settings "Pistes" and "Distance"');
    skip('saved files', 'SaveDate', 'a save stores the day it runs');

    for (let i = 0; i < c.count; ++i) {
        const at = `${where} [${i}]`;
        const rec = c.entries[i].record;
        const s = saved.entries[i].record;
        const j = shown.components[i];
        same(at, 'saved TypeId, SubType, Number', [hex32(s.typeId), s.subType, s.number], [j.typeId, j.subType, j.number]);
        same(at, 'saved AreaSize', s.areaSize, j.areaSize);
        ok(at, 'a saved record has a nonzero AreaData exactly when it has area data',
           (Number(s.areaData) !== 0) === (j.areaSize > 0));
        same(at, 'saved area data', j.areaSize > 0 ? digest(saved.entries[i].area) : null, j.areaDigest ?? null);
        same(at, 'saved ModDataSize', s.modDataSize, j.modDataSize);
        const used = s.sideBlocks.filter(b => b.size !== 0).map(b => hex32(b.typeId) + ':' + b.size);
        same(at, 'saved SideBlocks', used, j.sideBlocks.map(b => b.typeId + ':' + b.size));
        same(at, 'saved side-block data', (saved.entries[i].sideData || []).map(d => digest(d.data)),
             j.sideBlocks.map(b => b.digest));

        // What show does not print, against the file.
        for (let k = 0; k < 61; ++k) {
            const l = rec.links[k];
            const m = s.links[k];
            same(at, `Links[${k}] TypeId, Number, PeerSlot, LinkAux`, [m.typeId, m.number, m.peerSlot, m.linkAux],
                 [l.typeId, l.number, l.peerSlot, l.linkAux]);
            // Format 3 stores offsets that an open does not take.
            same(at, `Links[${k}] OffsetX, OffsetY`, [m.offsetX, m.offsetY],
                 version === 3 ? [0, 0] : [l.offsetX, l.offsetY]);
        }
        const route = r => r.points.map(g => g.pairs.map(p => [p.x, p.y]));
        // Formats 3 and 4: an open clears the routes and lets PointCompo rebuild them;
        // the reference modules' PointCompo leaves them cleared.
        const noRoute = Array.from({length: 61}, () => Array.from({length: 20}, () => [0, 0]));
        same(at, 'Points', route(s), version >= 5 ? route(rec) : noRoute);
        same(at, 'Aspect, TextsMode', [s.aspect, s.textsMode], [rec.aspect, rec.textsMode]);
        same(at, 'Selected', s.selected, j.selected ? 1 : 0);
        // The host's words: format 7 carries them, format 6 only HostWord40, older none.
        same(at, 'HostWord40', s.hostWord40, version >= 6 ? rec.hostWord40 : 0);
        same(at, 'HostWord42, HostWord5664', [s.hostWord42, s.hostWord5664],
             version === 7 ? [rec.hostWord42, rec.hostWord5664] : [0, 0]);
        same(at, 'HostBytes6648', hexBytes(s.hostBytes6648), version === 7 ? hexBytes(rec.hostBytes6648) : '0'.repeat(32));
        if (version === 7) {
            same(at, 'Prefix and Texts, all units', [rec.prefix.units, rec.texts.map(t => t.units)],
                 [s.prefix.units, s.texts.map(t => t.units)]);
        } else {
            skip(`format ${version}`, 'units behind a closing NUL', 'an open leaves them as the host\'s slot holds them');
        }
        skip('all formats', 'Pad26, Pad6306, Pad6636, Pad6668 and the unused bytes', 'alignment and bytes that no open reads');
    }
}

// ---- the layouts of the project's headers

// Offsets by structure and field name: the TARVERS_AT assertions of the public
// header and the descriptions of the stored structures in src/layout/ (each
// StoredLayoutOf with its TARVERS_STORED size and TARVERS_STORED_AT members).  A
// member that is itself a described structure, not an array, brings its own
// members at its offset, so that a structure made of groups (a trailer, the head
// and tail of an old record) lists every field where the file has it.  The
// headers of a format lie behind the 4-byte format version: the file heads
// FileHeadWithDocMode and FileHeadWithoutDocMode put them there.
function readLayouts(dir) {
    const layouts = new Map();
    const put = (struct, field, offset) => {
        if (!layouts.has(struct)) layouts.set(struct, new Map());
        layouts.get(struct).set(field, Number(offset));
    };
    const sizes = new Map();
    const layoutH = fs.readFileSync(path.join(dir, 'include/tarvers/layout.h'), 'utf8');
    for (const m of layoutH.matchAll(/TARVERS_AT\((\w+),\s*(\w+),\s*(\d+)\)/g)) put(m[1], m[2], m[3]);
    for (const m of layoutH.matchAll(/sizeof\((\w+)\) == (\d+)/g)) sizes.set(m[1], Number(m[2]));
    const text = ['records.h', 'circuit.h', 'v2.h']
        .map(f => fs.readFileSync(path.join(dir, 'src/layout', f), 'utf8'))
        .join('\n');
    const memberTypes = new Map();  // struct -> member -> type, for members that are no arrays
    for (const m of text.matchAll(/struct (\w+) \{([^{}]*)\};/g)) {
        const types = new Map();
        for (const f of m[2].matchAll(/^\s*([\w:<>]+) (\w+);/gm)) types.set(f[2], f[1].split('::').pop());
        memberTypes.set(m[1], types);
    }
    for (const m of text.matchAll(/StoredLayoutOf\((\w+)(?:<\w+>)?\*\) \{([\s\S]*?)\n\}/g)) {
        const [, name, body] = m;
        const size = body.match(/TARVERS_STORED\(\s*[\w<>]+,\s*(\d+)\s*[,)]/);
        if (size) sizes.set(name, Number(size[1]));
        for (const f of body.matchAll(/TARVERS_STORED_AT\(\s*[^,]+,\s*(\w+),\s*(\d+)\)/g)) put(name, f[1], f[2]);
    }
    const flatten = name => {
        for (const [member, offset] of [...(layouts.get(name) || [])]) {
            const type = (memberTypes.get(name) || new Map()).get(member);
            if (type === undefined || !layouts.has(type) || type === name) continue;
            flatten(type);
            for (const [f, o] of layouts.get(type)) if (!layouts.get(name).has(f)) put(name, f, offset + o);
        }
    };
    for (const name of [...layouts.keys()]) flatten(name);
    for (const header of ['HeaderWithDocMode', 'HeaderWithoutDocMode']) {
        const head = header.replace('Header', 'FileHead');
        for (const [f, o] of layouts.get('FormatVersion')) put(head, f, o);
        for (const [f, o] of layouts.get(header)) put(head, f, o + sizes.get('FormatVersion'));
    }
    return {layouts, sizes};
}

// The names that the descriptions give their fields: type -> id -> -orig-id.
function origIds() {
    const names = new Map();
    for (const [file, description] of ksy) {
        eachType(description, file, (typeName, t) => {
            const leaf = typeName.split('::').pop();
            const m = new Map();
            for (const attr of t.seq || []) if (attr['-orig-id']) m.set(attr.id, attr['-orig-id']);
            names.set(leaf, m);
        });
    }
    return names;
}
// Bytes from the first to the end of the last field that the parse read.
function extent(obj) {
    const spans = Object.entries(obj._debug).filter(([k, d]) => !k.startsWith('_m_') && d.start !== undefined);
    return Math.max(...spans.map(([, d]) => d.end)) - Math.min(...spans.map(([, d]) => d.start));
}
const camel = id => id.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());

// Checks that every named field of a parsed object lies where the project's
// layout puts it, and that the object is as long as the layout says.
function checkLayout(where, obj, type, structs, layouts, names) {
    const fields = names.get(type);
    const debug = obj._debug;
    const base = Object.values(debug).reduce((lo, d) => Math.min(lo, d.start ?? Infinity), Infinity);
    for (const [id, orig] of fields) {
        const d = debug[camel(id)];
        if (d === undefined || d.start === undefined) continue;  // a field of the other version
        const struct = structs.find(s => layouts.layouts.get(s) && layouts.layouts.get(s).has(orig));
        const padding = orig.match(/^(?:Pad|Unused)(\d+)$/);
        if (struct === undefined && padding) {
            // Padding and unread bytes are named for their offset.
            same(where, `offset of ${orig} in ${structs[0]}`, d.start - base, Number(padding[1]));
            continue;
        }
        if (struct === undefined) {
            failures.push(`${where}: ${type}.${id} (-orig-id ${orig}) is named in none of ${structs.join(', ')}`);
            continue;
        }
        same(where, `offset of ${orig} in ${struct}`, d.start - base, layouts.layouts.get(struct).get(orig));
    }
}

function checkLayouts(byVersion) {
    const layouts = readLayouts(args.layouts);
    const names = origIds();
    const size = (where, obj, struct) => same(where, `size of ${struct}`, extent(obj), layouts.sizes.get(struct));
    const records = {7: ['TCompoRec'], 6: ['V6CompoRec', 'TCompoRec'], 5: ['V4CompoRec'], 4: ['V4CompoRec'], 3: ['V3CompoRec']};
    for (const [version, c] of byVersion) {
        const where = `layout, format ${version}`;
        const headers = version >= 5 ? ['FileHeadWithDocMode'] : ['FileHeadWithoutDocMode'];
        checkLayout(where, c, `circuit_v${version}`, headers, layouts, names);
        const e = c.entries[0];
        if (e === undefined) continue;
        const rec = version >= 6 ? 'compo_rec' : 'old_compo_rec';
        checkLayout(where, e.record, rec, records[version], layouts, names);
        size(where, e.record, records[version][0]);
        checkLayout(where, e.record.links[0], 'compo_link', ['TCompoLink'], layouts, names);
        if (version === 7) {
            checkLayout(where, e.record.sideBlocks[0], 'side_block', ['TSideBlock'], layouts, names);
        } else {
            checkLayout(where, e.record.sideTable[0], 'old_side_entry', ['TOldSideBlock'], layouts, names);
            size(where, e.record.sideTable[0], 'TOldSideBlock');
        }
        if (version >= 6) {
            checkLayout(where, c.trailer, 'trailer', ['Trailer'], layouts, names);
        } else {
            checkLayout(where, c.trailer, 'old_trailer', ['OldTrailer'], layouts, names);
            size(where, c.trailer, 'OldTrailer');
        }
        if (version <= 4 && c.areaSection.blocks.length > 0) {
            checkLayout(where, c.areaSection.blocks[0].header, 'v4_area_header', ['V4AreaHeader'], layouts, names);
            size(where, c.areaSection.blocks[0].header, 'V4AreaHeader');
        }
    }
    return {layouts, names};
}

// ---- version 2: the fixture against the values it was built from

function checkV2(circuitFile, valuesFile, layoutInfo) {
    const where = path.basename(circuitFile);
    const bytes = fs.readFileSync(circuitFile);
    const values = JSON.parse(fs.readFileSync(valuesFile, 'utf8'));
    const c = parseCircuit(bytes);
    same(where, 'Version', c.version, 2);
    same(where, 'CompoCount', c.compoCount, values.compoCount);
    same(where, 'EquationCount', c.equationCount, values.equationCount);
    values.entries.forEach((v, i) => {
        const at = `${where} entry ${i + 1}`;
        const e = c.compoTable[i];
        same(at, 'Kind, Letter, Variant, EntryX, EntryY, Serial, PinCount, EquationIndex',
             [e.kind, e.letter, e.variant, e.entryX, e.entryY, e.serial, e.pinCount, e.equationIndex],
             [v.kind, v.letter, v.variant, v.entryX, v.entryY, v.serial, v.pinCount, v.equationIndex]);
        same(at, 'Pins', e.pins.map(p => ({peerKind: p.peerKind, peerSerial: p.peerSerial, peerPin: p.peerPin, mark: p.mark})),
             v.pins);
        same(at, 'PinOff', e.pinOff, v.pinOff);
        const slot = c.partFiles[i];
        same(at, 'embedded part file', slot.contents === undefined ? null : hexBytes(slot._raw_contents),
             v.partFile ?? null);
        const part = slot.contents === undefined ? undefined : slot.contents.part;
        if (v.partRecord === null) {
            same(at, 'part record', part === undefined ? null : 'a record', null);
            return;
        }
        const read = {};
        for (const key of Object.keys(v.partRecord)) {
            const value = part ? part[key] : undefined;
            read[key] = value instanceof Uint8Array ? hexBytes(value) : value;
        }
        same(at, 'part record', read, v.partRecord);
    });
    for (let i = values.entries.length; i < 250; ++i)
        ok(`${where} entry ${i + 1}`, 'an unused entry of the table is empty', c.compoTable[i].kind === 0);
    values.equations.forEach((v, j) => {
        const at = `${where} equation ${j + 1}`;
        const e = c.equationTable[j];
        same(at, 'Letter, Negate, Serial', [e.letter, e.negate, e.serial], [v.letter, v.negate, v.serial]);
        const f = c.equationFiles[j];
        same(at, 'embedded file', f.contents === undefined ? null : hexBytes(f.contents), v.file ?? null);
    });
    same(where, 'CreateDate', hexBytes(c.createDate), values.createDate);
    same(where, 'SaveDate', c.saveDate, values.saveDate);
    same(where, 'trailer', hexBytes(c.trailer), values.trailer);
    same(where, 'the parse ends at the end of the file', c._debug.trailer.end, values.size);
    // The layouts of the version-2 structures.
    const {layouts, names} = layoutInfo;
    const entryWithPart = kind => c.partFiles.find((s, i) => c.compoTable[i].kind === kind && s.contents && s.contents.part);
    checkLayout(`layout, format 2`, c.compoTable[0], 'v2_compo_entry', ['V2CompoEntry'], layouts, names);
    same('layout, format 2', 'size of V2CompoEntry', extent(c.compoTable[0]), layouts.sizes.get('V2CompoEntry'));
    same('layout, format 2', 'size of V2EquationEntry', extent(c.equationTable[0]), layouts.sizes.get('V2EquationEntry'));
    checkLayout(`layout, format 2`, c.compoTable[0].pins[0], 'v2_pin', ['V2Pin'], layouts, names);
    checkLayout(`layout, format 2`, c.equationTable[0], 'v2_equation_entry', ['V2EquationEntry'], layouts, names);
    for (const [kind, type, struct] of [[1, 'kind1_part', 'Kind1Part'], [2, 'kind2_part', 'Kind2Part'],
                                        [3, 'kind3_part', 'Kind3Part'], [6, 'curve_part', 'CurvePart'],
                                        [8, 'kind8_part', 'Kind8Part'], [9, 'kind9_part', 'Kind9Part']]) {
        const slot = entryWithPart(kind);
        ok('layout, format 2', `the fixture has a part file of kind ${kind}`, slot !== undefined);
        if (!slot) continue;
        checkLayout('layout, format 2', slot.contents.part, type, [struct], layouts, names);
        same('layout, format 2', `size of ${struct}`, extent(slot.contents.part), layouts.sizes.get(struct));
    }

}

// The component types that the entries of a version-2 circuit become, by Kind.
const kV2Types = {1: 0x0AC1C8B3, 2: 0x0AC1A5C4, 3: 0x0AC18C30, 4: 0x0AC1912F, 5: 0x0AC1D241, 7: 0x275395C5,
                  8: 0x2E808424, 9: 0x2E808424, 10: 0x2E808424, 11: 0x0AC1D0A3, 12: 0x0AC1B5F3, 13: 0x0AC185F0};

// A version-2 circuit stores no records: an open translates its entries.  What the
// file fixes of each record is compared with what the plug-in made of it: the
// count, the dates, each record's type (kind 6 by its curve mode), its angle (the
// pin-0 mark as the file holds it) and its position (snapped to the reference
// host's 8-unit grid, which is on).
function checkV2Opened(where, file, c, manifest) {
    const shown = runTool(['show', file, '--json', '--modules', manifest]);
    if (shown.status !== 0) {
        failures.push(`${where}: tarvers show failed: ${shown.stderr.trim()}`);
        return;
    }
    const json = JSON.parse(shown.stdout);
    same(where, 'Count', json.count, c.compoCount);
    same(where, 'CreateDate', json.createDate, hexBytes(c.createDate));
    same(where, 'SaveDate', json.saveDateValue, c.saveDate);
    const snap = v => Math.floor(v / 8) * 8;
    for (let i = 0; i < Math.min(c.compoCount, json.components.length); ++i) {
        const at = `${where} [${i}]`;
        const e = c.compoTable[i];
        const shownRec = json.components[i];
        let type = kV2Types[e.kind];
        if (e.kind === 6) {
            const part = c.partFiles[i].contents && c.partFiles[i].contents.part;
            type = part && part.codes[138] === 2 ? 0x2E808424 : 0x275395C9;
        }
        if (type !== undefined) same(at, 'TypeId from Kind', shownRec.typeId, hex32(type));
        same(at, 'Angle from the pin-0 mark', shownRec.angle, e.pins[0].mark === 9998 ? 180 : 0);
        const onSheet = snap(e.entryX) + shownRec.width <= 3745 && snap(e.entryY) + shownRec.height <= 3745 &&
                        snap(e.entryX) + shownRec.height <= 3745 && snap(e.entryY) + shownRec.width <= 3745;
        if (onSheet) same(at, 'position from EntryX, EntryY', [shownRec.x, shownRec.y], [snap(e.entryX), snap(e.entryY)]);
    }
    skip('format 2', 'texts, sub-types, numbers and links', 'an open makes them from part files, part databases and pin lists');
}

// ---- running the tool

function runTool(toolArgs) {
    return childProcess.spawnSync(args.tool, toolArgs, {encoding: 'utf8', maxBuffer: 64 << 20});
}

// The length of a record's area data as the module decides it (formats 6 and 7),
// or as format 5 stores it when the module has area data.
function areaByModule(modules) {
    return (v, entry) => {
        const m = modules.get(entry.record.typeId);
        if (!m || m.areaCompo <= 0) return 0;
        return v === 5 ? entry.record.storedAreaSize : m.areaCompo;
    };
}

// The circuit of a fuzz input: the bytes behind its control bytes, written to the
// scratch folder under the input's name.  An input whose control bytes are not all
// zero asks the fuzz host for a behaviour of its own (refusals, a code page, a
// module table), and one named "fails" is meant to fail: the descriptions still
// parse them, and the comparison with the plug-in leaves them out.
const kFuzzControlBytes = 8;
function circuitOfFuzzInput(input, modules) {
    const where = path.basename(input);
    const bytes = fs.readFileSync(input);
    if (bytes.length < kFuzzControlBytes) return null;
    const circuit = bytes.subarray(kFuzzControlBytes);
    const plain = bytes.subarray(0, kFuzzControlBytes).every(b => b === 0) && !where.includes('-fails-');
    if (!plain) {
        try {
            parseCircuit(circuit, areaByModule(modules));
            ++passed;
        } catch (e) {
            // A circuit that the open refuses may be one no description reads whole.
            if (!where.includes('-fails-')) failures.push(`${where}: the description cannot parse it: ${e.message}`);
        }
        skip('fuzz inputs', `${where}: comparison with the plug-in`,
             'its control bytes choose a host behaviour that the reference host does not play, or it is meant to fail');
        return null;
    }
    const file = path.join(args.scratch, where + '.cir');
    fs.writeFileSync(file, circuit);
    return file;
}

let v2Opened = 0;

function checkCircuit(file, manifest, modules, byVersion) {
    const where = path.basename(file);
    const bytes = fs.readFileSync(file);
    const version = bytes.length >= 4 ? bytes.readInt32LE(0) : -1;
    const areaOf = areaByModule(modules);
    let c;
    try {
        c = parseCircuit(bytes, areaOf);
    } catch (e) {
        failures.push(`${where}: the description cannot parse it: ${e.message}`);
        return;
    }
    ++passed;
    if (version === 2) {
        ++v2Opened;
        return checkV2Opened(where, file, c, manifest);
    }
    if (!byVersion.has(version)) byVersion.set(version, c);
    const moduleArgs = ['--modules', manifest];
    const shown = runTool(['show', file, '--json', ...moduleArgs]);
    const reason = args.expectFailure.get(path.basename(file));
    if (reason !== undefined) {
        ok(where, `the open fails (${reason})`, shown.status === 1);
        skip(where, 'comparison with the plug-in', reason);
        return;
    }
    if (shown.status !== 0) {
        failures.push(`${where}: tarvers show failed: ${shown.stderr.trim()}`);
        return;
    }
    const json = JSON.parse(shown.stdout);
    compareHeader(where, version, c, json);
    same(where, 'components shown', json.components.length, c.count);
    for (let i = 0; i < Math.min(c.count, json.components.length); ++i)
        compareComponent(`${where} [${i}]`, version, c, i, json.components[i], modules);

    const converted = path.join(args.scratch, where + '.v7.cir');
    const conv = runTool(['convert', file, converted, ...moduleArgs]);
    if (conv.status !== 0) {
        failures.push(`${where}: tarvers convert failed: ${conv.stderr.trim()}`);
        return;
    }
    let saved;
    try {
        saved = parseCircuit(fs.readFileSync(converted));  // the description alone
    } catch (e) {
        failures.push(`${where}: the format-7 description cannot parse the converted file: ${e.message}`);
        return;
    }
    compareSaved(`${where} -> format 7`, version, c, saved, json);
}

async function main() {
    generated = await compileAll();
    fs.mkdirSync(args.scratch, {recursive: true});
    const byVersion = new Map();
    for (const group of args.circuits) {
        const modules = loadModules(group.manifest);
        for (const input of group.files) {
            try {
                const file = group.fuzz ? circuitOfFuzzInput(input, modules) : input;
                if (file === null) continue;
                const v2 = file.length > 0 && fs.readFileSync(file).readInt32LE(0) === 2;
                checkCircuit(file, v2 && group.fuzz ? group.v2Manifest : group.manifest, modules, byVersion);
            } catch (e) {
                // Instances parse when first read, so a wrong description can fail here too.
                failures.push(`${path.basename(input)}: ${e.message}`);
            }
        }
    }
    for (const v of [3, 4, 5, 6, 7]) ok('circuits', `a circuit of format ${v} is checked`, byVersion.has(v));
    ok('circuits', 'a circuit of format 2 is checked against the plug-in', v2Opened > 0);
    const layoutInfo = checkLayouts(byVersion);
    try {
        checkV2(args.v2.circuit, args.v2.values, layoutInfo);
    } catch (e) {
        failures.push(`${path.basename(args.v2.circuit)}: ${e.message}`);
    }

    console.log('Fields left out of the comparison, and why:');
    for (const s of skipped) console.log(`  ${s}`);
    for (const f of failures) console.log(`FAIL ${f}`);
    console.log(`formats: ${passed} passed, ${failures.length} failed`);
    process.exitCode = failures.length === 0 ? 0 : 1;
}

main().catch(e => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exitCode = 1;
});
