#!/usr/bin/env node
// Runs the queries of tools/sql/ on DuckDB, through its Node.js package (npm ci here first).
const USAGE = `usage: node run-sql.mjs [--json] [--times] [--threads N] DATABASE STEP...

DATABASE is a DuckDB file, or :memory:. The steps after it run in order, each one of
  --pairs FILE          NAME<TAB>ELEMENT lines, as laminar-named --pairs reads them
  --csv FILE [--name COLUMN] [--element COLUMN] [--delimiter C]
                        CSV with a header row, through DuckDB's reader: every field text
                        as it stands, every record with the header's number of fields
  --parquet FILE [--name COLUMN] [--element COLUMN]
                        a Parquet file's string or integer columns, pos the row's number
  QUERY.sql             a query, such as crossing.sql or forest.sql
A load makes the table pairs(pos, name, element) that the queries read (FILE - is standard
input, a gzip file is read unpacked; the columns are the first two by default), replacing
any table of that name, and prints "loaded N rows of M sets as table pairs". A query with
crossing.sql's columns prints its answer in laminar-named's words; any other prints each
row as a JSON array, one a line, then an empty line, as every query does with --json.
--times writes each step's seconds to standard error.
`;
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const PROG = 'run-sql.mjs';

class Failure extends Error {}

// The file goes to DuckDB as /dev/fd/N, so no byte of its name can act as a pattern. A gzip
// file (told by its first two bytes, whatever its name) or standard input holding one is
// unpacked into a file that no name leads to, made in the temporary folder and unlinked at
// once, which DuckDB then reads as /dev/fd/N; a Parquet file must be one DuckDB can seek in.
async function opened(file, step) {
  let fd;
  try {
    fd = file === '-' ? 0 : fs.openSync(file, 'r');
    const st = fs.fstatSync(fd);
    if (st.isDirectory()) throw Object.assign(new Error('Is a directory'), { code: 'EISDIR' });
    const head = Buffer.alloc(2);
    const gz = st.isFile() && fs.readSync(fd, head, 0, 2, 0) === 2 && head[0] === 0x1f && head[1] === 0x8b;
    if (step === 'parquet' && !st.isFile()) throw new Failure(`cannot read ${file}: --parquet reads a file, not a pipe`);
    // CSV is always copied, as it gets a last record of its own (loadCsv)
    if (step !== 'csv' && !gz && (st.isFile() || fd !== 0)) return fd;
    const copy = await unpacked(fd, gz && step !== 'parquet', file, st.isFile());
    done(fd);
    return copy;
  } catch (e) {
    if (fd > 0) fs.closeSync(fd);
    throw e instanceof Failure ? e : new Failure(`cannot read ${file}: ${reason(e)}`);
  }
}

// fd's bytes (gunzipped with gz; otherwise gunzipped if they turn out to be gzip) in a file
// of their own; fd is left open.
async function unpacked(fd, gz, file, seekable) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'run-sql-'));
  const copy = fs.openSync(path.join(dir, 'unpacked'), 'w+');
  fs.unlinkSync(path.join(dir, 'unpacked'));
  fs.rmdirSync(dir);
  const from = fs.createReadStream(null, { fd, autoClose: false, start: seekable ? 0 : undefined });
  async function to(source) {  // not a WriteStream, which closes its descriptor on an error
    for await (const chunk of source) fs.writeSync(copy, chunk);
  }
  let first = true, isGzip = false;
  async function* sniff(source) {  // a pipe: gzip or not, by its first bytes
    for await (const chunk of source) {
      if (first) isGzip = chunk.length >= 2 && chunk[0] === 0x1f && chunk[1] === 0x8b;
      first = false;
      yield chunk;
    }
  }
  try {
    await (gz ? pipeline(from, zlib.createGunzip(), to) : pipeline(from, sniff, to));
    if (!isGzip) return copy;
    try {
      return await unpacked(copy, true, file, true);
    } finally {
      fs.closeSync(copy);
    }
  } catch (e) {
    if (!isGzip) fs.closeSync(copy);
    throw e instanceof Failure ? e : new Failure(e.code?.startsWith('Z_') ? `${file} is not a whole gzip file (${e.message})`
      : `cannot read ${file}: ${reason(e)}`);
  }
}

function done(fd) {
  if (fd > 0) fs.closeSync(fd);
}

// A missing tab fails the load with the line's number, as laminar-named says it. The lines
// are cut by the rule of tools/laminar_tools/named_sets.py (at LF, one CR ending a line dropped, the
// last line's too), which tests/sql.py holds this load to.
async function loadPairs(db, file) {
  const fd = await opened(file, 'pairs');
  try {
    await db.run(`CREATE OR REPLACE TEMP TABLE lines AS
      SELECT pos, CASE WHEN suffix(line, chr(13)) THEN left(line, length(line) - 1) ELSE line END AS line
      FROM (SELECT unnest(l) AS line, generate_subscripts(l, 1) AS pos
            FROM (SELECT string_split(content, chr(10)) AS l FROM read_text($1)))`, [`/dev/fd/${fd}`]);
  } catch (e) {
    throw new Failure(`cannot load ${file}: ${e.message.split('\n')[0].replace(`'/dev/fd/${fd}'`, 'it')}`);
  } finally {
    done(fd);
  }
  if ((await db.runAndReadAll(`SELECT 1 FROM lines WHERE pos = 1 AND starts_with(line, chr(65279))`)).getRows().length) {
    process.stderr.write(`${PROG}: note: line 1 of ${file} starts with a byte order mark (U+FEFF), read as part of the first name; --csv drops it\n`);
  }
  const bad = (await db.runAndReadAll(`SELECT pos, strpos(line, chr(9)) FROM lines
    WHERE line <> '' AND strpos(line, chr(9)) <= 1 ORDER BY pos LIMIT 1`)).getRows();
  if (bad.length) {
    const [no, tab] = bad[0];
    throw new Failure(tab ? `line ${no} has an empty name before its tab`
      : `line ${no} has no tab between a name and an element (NAME<TAB>ELEMENT)`);
  }
  await db.run(`CREATE OR REPLACE TABLE pairs AS
    SELECT pos, left(line, strpos(line, chr(9)) - 1) AS name,
           NULLIF(substr(line, strpos(line, chr(9)) + 1), '') AS element
    FROM lines WHERE line <> '' ORDER BY pos`);
  await db.run('DROP TABLE lines');
}

function quoted(c) {
  return `"${c.replaceAll('"', '""')}"`;
}

function shown(cols) {
  return cols.map((c) => `'${c}'`).join(', ');
}

// The two columns by the header's names: by default the first two that the other does not take.
function chosen(header, name, element, where) {
  const pick = (want, other) => {
    if (want === undefined) {
      const free = header.findIndex((c, i) => i !== other);
      if (free < 0) throw new Failure(`${where}: the header has one column (${shown(header)}); a name and an element need two`);
      return free;
    }
    const i = header.indexOf(want);
    if (i < 0) throw new Failure(`${where}: the header has no column '${want}'; its columns: ${shown(header)}`);
    return i;
  };
  let j = element === undefined ? undefined : pick(element);
  const i = pick(name, j);
  j = j === undefined ? pick(element, i) : j;
  return [i, j];
}

// DuckDB's CSV reader set to read what named_sets.py's reads: a header row, every field text
// as it stands (no types guessed, no blanks trimmed, no NULL read from any field, a quote
// only where it opens a field), no comment lines, strict RFC 4180, records up to 1 GiB, one
// thread so that the rows come in file order. The header is read as a record of its own (DuckDB's header option
// skips a line, not a record), so the number of columns is first found from DuckDB's own
// complaint about the first record. DuckDB holds every record to the header's number of
// fields, and numbers records, the header 1, where named_sets numbers lines.
// DuckDB drops a last record whose quote is never closed, and says nothing: the copy it reads
// ends with a record of NUL fields, which no record that is kept may hold, and the quote left
// open is found when that record is not the last one read.
const MAX_LINE = 1 << 30;  // DuckDB's default, 2 MB, refuses records the others read; this costs nothing more

async function loadCsv(db, s) {
  const fd = await opened(s.file, 'csv');
  const d = s.delimiter ?? ',';
  const size = fs.fstatSync(fd).size;
  const head = Buffer.alloc(Math.min(size, 1 << 16));
  fs.readSync(fd, head, 0, head.length, 0);
  const lf = head.indexOf(10);
  const nl = lf > 0 && head[lf - 1] === 13 ? '\r\n' : '\n';  // DuckDB holds every line to the first's ending
  const last = Buffer.alloc(1);
  const ends = size === 0 || (fs.readSync(fd, last, 0, 1, size - 1) === 1 && last[0] === 10);
  const sentinel = (k) => {
    fs.ftruncateSync(fd, size);
    fs.writeSync(fd, (ends ? '' : nl) + Array(k).fill('\0').join(d), size);
  };
  let n;
  try {
    let k = 1;
    for (let tries = 0; ; tries++) {
      sentinel(k);
      const columns = '{' + Array.from({ length: k }, (_, i) => `'c${i}': 'VARCHAR'`).join(', ') + '}';
      try {
        await db.run(`CREATE OR REPLACE TEMP TABLE records AS SELECT * FROM read_csv($1, header=false,
          auto_detect=false, columns=${columns}, delim=$2, quote='"', escape='"', comment='', strict_mode=true,
          allow_quoted_nulls=false, nullstr=chr(10), parallel=false, compression='none', max_line_size=${MAX_LINE})`, [`/dev/fd/${fd}`, d]);
        n = Number((await db.runAndReadAll('SELECT count(*) FROM records')).getRows()[0][0]);
        break;
      } catch (e) {
        const m = e.message.match(/CSV Error on Line: 1\b[^]*Expected Number of Columns: (\d+) Found: (\d+)/);
        if (!m || tries > 1) throw new Failure(csvError(s.file, e.message, fd));
        k = Number(m[2]);
      }
    }
  } finally {
    done(fd);
  }
  const header = (await db.runAndReadAll('SELECT * FROM records WHERE rowid = 0')).getRows()[0];
  const cols = header.map((_, c) => `c${c}`);
  const closed = (await db.runAndReadAll(`SELECT 1 FROM records WHERE rowid = ${n - 1} AND
    ${cols.map((c) => `${c} = chr(0)`).join(' AND ')}`)).getRows().length;
  if (!closed) throw new Failure(`${s.file}: record ${n + 1 - (n === 0)} opens a quoted field that the file never closes`);
  if (n === 1) throw new Failure(`${s.file}: the file is empty, with no header row`);
  const [i, j] = chosen(header, s.name, s.element, `${s.file}: record 1`);
  await db.run(`DELETE FROM records WHERE rowid = ${n - 1}`);
  const nul = (await db.runAndReadAll(`SELECT min(rowid) + 1 FROM records
    WHERE ${cols.map((c) => `contains(${c}, chr(0))`).join(' OR ')}`)).getRows()[0][0];
  if (nul !== null) throw new Failure(`${s.file}: record ${nul} holds a NUL byte`);
  const empty = (await db.runAndReadAll(`SELECT min(rowid) + 1 FROM records WHERE rowid > 0 AND c${i} = ''`)).getRows()[0][0];
  if (empty !== null) throw new Failure(`${s.file}: record ${empty} has an empty name (column '${header[i]}')`);
  await db.run(`CREATE OR REPLACE TABLE pairs AS SELECT rowid + 1 AS pos, c${i} AS name, NULLIF(c${j}, '') AS element
    FROM records WHERE rowid > 0 ORDER BY rowid`);
  await db.run('DROP TABLE records');
}

// DuckDB's complaint in one line: its first line, and the record it names.
function csvError(file, message, fd) {
  const lines = message.split('\n');
  const at = message.match(/CSV Error on Line: (\d+)/);
  const why = lines.find((l) => /^(Expected|Value with unterminated|Invalid unicode|Maximum line size)/.test(l.trim()));
  const first = lines[0].replace(/^[A-Za-z ]*Error: /, '').replace(`/dev/fd/${fd}`, file);
  return at ? `${file}: record ${at[1]}: ${(why || first).trim()} (DuckDB's CSV reader)` : `cannot load ${file}: ${first} (DuckDB's CSV reader)`;
}

// Parquet through DuckDB's reader: pos the row's number in the file, string or integer
// columns as text, a NULL element an empty set, a NULL or empty name an error.
async function loadParquet(db, s) {
  const fd = await opened(s.file, 'parquet');
  try {
    let types;
    try {
      types = (await db.runAndReadAll('DESCRIBE SELECT * FROM read_parquet($1)', [`/dev/fd/${fd}`])).getRows();
    } catch (e) {
      throw new Failure(`cannot load ${s.file}: ${e.message.split('\n')[0].replace(/^[A-Za-z ]*Error: /, '').replace(`/dev/fd/${fd}`, 'it')}`);
    }
    const header = types.map((t) => t[0]);
    const [i, j] = chosen(header, s.name, s.element, s.file);
    for (const c of [i, j]) {
      if (!/^(VARCHAR|(U?(TINY|SMALL|BIG|HUGE)?INT(EGER)?))$/.test(types[c][1])) {
        throw new Failure(`${s.file}: column '${header[c]}' is ${types[c][1]}; --parquet reads string and integer columns`);
      }
    }
    await db.run(`CREATE OR REPLACE TEMP TABLE rows AS SELECT file_row_number + 1 AS pos, CAST(${quoted(header[i])} AS VARCHAR) AS name,
      NULLIF(CAST(${quoted(header[j])} AS VARCHAR), '') AS element
      FROM read_parquet($1, file_row_number=true) ORDER BY pos`, [`/dev/fd/${fd}`]);
  } finally {
    done(fd);
  }
  const bad = (await db.runAndReadAll(`SELECT min(pos) FROM rows WHERE name IS NULL OR name = ''`)).getRows()[0][0];
  if (bad !== null) throw new Failure(`${s.file}: row ${bad} has no name`);
  await db.run('CREATE OR REPLACE TABLE pairs AS SELECT * FROM rows ORDER BY pos');
  await db.run('DROP TABLE rows');
}

async function loaded(db) {
  const [n, sets] = (await db.runAndReadAll('SELECT count(*), count(DISTINCT name) FROM pairs')).getRows()[0].map(Number);
  return `loaded ${n} row${n !== 1 ? 's' : ''} of ${sets} set${sets !== 1 ? 's' : ''} as table pairs\n`;
}

// crossing.sql's row, or its absence, in laminar-named's words, by named_sets.py itself: the
// one place where a name is escaped and quoted.
const HERE = path.dirname(fileURLToPath(import.meta.url));
const WORDS = `import json, sys
sys.path[:0] = sys.argv[1:]
from laminar_tools.named_sets import no_head, yes_lines
row, n = json.load(sys.stdin)
b = [v.encode("utf-8", "surrogatepass") for v in row] if row else None
sys.stdout.write("".join(yes_lines(*b)) if row else no_head(n) + "\\n")
`;

async function words(db, rows) {
  const n = rows.length ? 0 : Number((await db.runAndReadAll('SELECT count(DISTINCT name) FROM pairs')).getRows()[0][0]);
  const r = spawnSync(process.env.PYTHON || 'python3', ['-c', WORDS, path.join(HERE, '..')],
    { input: JSON.stringify([rows[0] ?? null, n]), encoding: 'utf8' });
  if (r.status !== 0) throw new Failure(`cannot put the answer in words: ${(r.stderr || r.error?.message || '').trim().split('\n').pop()}`);
  return r.stdout;
}

const CROSSING = ['a', 'b', 'in_both', 'only_a', 'only_b'];

// The package turns every VARCHAR into a string with one shared new TextDecoder(), which
// drops a U+FEFF that starts the value, so "\ufeffa" would print as "a". It looks that decoder
// up on its module at each call: one that keeps the BOM takes its place.
function keepBOM(accessors) {
  if (!(accessors?.textDecoder instanceof TextDecoder)) {
    throw new Failure('this @duckdb/node-api decodes text in a way run-sql.mjs does not know; use the pinned one (npm ci)');
  }
  accessors.textDecoder = new TextDecoder('utf-8', { ignoreBOM: true });
}

function json(v) {
  return typeof v === 'bigint' ? Number(v) : v;
}

function reason(e) {
  return e.message.replace(/^[A-Z]+: /, '').replace(/, open .*/, '');
}

async function main(argv) {
  let times = false, threads = null, asJson = false;
  const args = [...argv];
  while (args.length && args[0].startsWith('-') && args[0] !== '-') {
    const a = args.shift();
    if (a === '-h' || a === '--help') {
      process.stdout.write(USAGE);
      return 0;
    } else if (a === '--times') times = true;
    else if (a === '--json') asJson = true;
    else if (a === '--threads' && /^[1-9][0-9]*$/.test(args[0] || '')) threads = args.shift();
    else return usage(`unknown option '${a}'`);
  }
  if (!args.length) return usage('no DATABASE');
  const path = args.shift();
  const steps = [];
  while (args.length) {
    const a = args.shift();
    if (a === '--pairs' || a === '--csv' || a === '--parquet') {
      if (!args.length) return usage(`${a} without a FILE`);
      const s = { load: a.slice(2), file: args.shift() };
      while (['--name', '--element', '--delimiter'].includes(args[0]) && a !== '--pairs') {
        const o = args.shift();
        if (!args.length) return usage(`${o} without a value`);
        if (o === '--delimiter' && a === '--parquet') return usage('--delimiter is for --csv');
        s[o.slice(2)] = args.shift();
      }
      if (s.delimiter !== undefined) {
        s.delimiter = s.delimiter === '\\t' ? '\t' : s.delimiter;
        if (Buffer.byteLength(s.delimiter) !== 1 || '"\r\n\0'.includes(s.delimiter)) {
          return usage(`--delimiter '${s.delimiter}' is not one character other than a quote, CR, LF or NUL`);
        }
      }
      steps.push(s);
    } else if (a.startsWith('-')) {
      return usage(`unknown option '${a}'`);
    } else {
      try {
        steps.push({ query: a, text: fs.readFileSync(a, 'utf8') });
      } catch (e) {
        throw new Failure(`cannot read ${a}: ${reason(e)}`);
      }
    }
  }
  let api, accessors;
  try {
    api = await import('@duckdb/node-api');
    accessors = (await import('@duckdb/node-api/lib/vectors/dataAccessors.js')).default;
  } catch {
    throw new Failure('no DuckDB here: run npm ci in tools/duckdb');
  }
  keepBOM(accessors);
  const instance = await api.DuckDBInstance.create(path, threads ? { threads } : {});
  const db = await instance.connect();
  try {
    for (const s of steps) {
      const t = process.hrtime.bigint();
      let out = '';
      if (s.load !== undefined) {
        await { pairs: (d, x) => loadPairs(d, x.file), csv: loadCsv, parquet: loadParquet }[s.load](db, s);
        out = await loaded(db);
      } else {
        const result = await db.runAndReadAll(s.text);
        const rows = result.getRows();
        if (!asJson && result.columnNames().join() === CROSSING.join()) out = await words(db, rows);
        else out = rows.map((r) => JSON.stringify(r.map(json)) + '\n').join('') + '\n';
      }
      if (times) {
        const what = s.load !== undefined ? `load ${s.file}` : s.query;
        process.stderr.write(`${what} ${(Number(process.hrtime.bigint() - t) / 1e9).toFixed(3)} s\n`);
      }
      process.stdout.write(out);
    }
  } finally {
    db.closeSync();
    instance.closeSync();
  }
  return 0;
}

function usage(msg) {
  process.stderr.write(`${PROG}: ${msg} (see --help)\n`);
  return 2;
}

main(process.argv.slice(2)).then((code) => { process.exitCode = code; }, (e) => {
  process.stderr.write(`${PROG}: ${(e.message || String(e)).split('\n')[0]}\n`);
  process.exitCode = 1;
});
