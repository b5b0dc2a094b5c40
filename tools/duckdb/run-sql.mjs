#!/usr/bin/env node
// Runs the queries of tools/sql/ on DuckDB, through its Node.js package (npm ci here first).
const USAGE = `usage: node tools/duckdb/run-sql.mjs [--times] [--threads N] DATABASE [--pairs FILE | QUERY.sql] ...

DATABASE is a DuckDB file, or :memory:. The steps after it run in order. --pairs FILE loads
FILE (NAME<TAB>ELEMENT lines, as laminar-named --pairs reads them; - for standard input) as
the table pairs(pos, name, element), pos the line number, replacing any table of that name.
A query prints each row it gives as a JSON array, one a line, then an empty line. --times
writes each step's seconds to standard error.
`;
import fs from 'node:fs';

const PROG = 'run-sql.mjs';

class Failure extends Error {}

// The file goes to DuckDB as /dev/fd/N, so no byte of its name can act as a pattern; a
// missing tab fails the load with the line's number, as laminar-named says it. The lines are
// cut by the rule of tools/lib/named_sets.py (at LF, one CR ending a line dropped, the last
// line's too), which tests/sql.py holds this load to.
async function loadPairs(db, file) {
  let fd;
  try {
    fd = file === '-' ? 0 : fs.openSync(file, 'r');
  } catch (e) {
    throw new Failure(`cannot read ${file}: ${reason(e)}`);
  }
  try {
    await db.run(`CREATE OR REPLACE TEMP TABLE lines AS
      SELECT pos, CASE WHEN suffix(line, chr(13)) THEN left(line, length(line) - 1) ELSE line END AS line
      FROM (SELECT unnest(l) AS line, generate_subscripts(l, 1) AS pos
            FROM (SELECT string_split(content, chr(10)) AS l FROM read_text($1)))`, [`/dev/fd/${fd}`]);
  } catch (e) {
    throw new Failure(`cannot load ${file}: ${e.message.split('\n')[0].replace(`'/dev/fd/${fd}'`, 'it')}`);
  } finally {
    if (fd !== 0) fs.closeSync(fd);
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
  let times = false, threads = null;
  const args = [...argv];
  while (args.length && args[0].startsWith('-') && args[0] !== '-') {
    const a = args.shift();
    if (a === '-h' || a === '--help') {
      process.stdout.write(USAGE);
      return 0;
    } else if (a === '--times') times = true;
    else if (a === '--threads' && /^[1-9][0-9]*$/.test(args[0] || '')) threads = args.shift();
    else return usage(`unknown option '${a}'`);
  }
  if (!args.length) return usage('no DATABASE');
  const path = args.shift();
  const steps = [];
  while (args.length) {
    const a = args.shift();
    if (a === '--pairs') {
      if (!args.length) return usage('--pairs without a FILE');
      steps.push({ pairs: args.shift() });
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
      if (s.pairs !== undefined) {
        await loadPairs(db, s.pairs);
      } else {
        const rows = (await db.runAndReadAll(s.text)).getRows();
        out = rows.map((r) => JSON.stringify(r.map(json)) + '\n').join('') + '\n';
      }
      if (times) {
        const what = s.pairs !== undefined ? `load ${s.pairs}` : s.query;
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
