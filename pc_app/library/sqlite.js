// The pages' one road to their databases: one connection per path, shared
// by every page, with table helpers that turn rows into objects.
//
// Values always reach SQLite as bound parameters. Table names, column lists,
// conditions and ordering texts are written into the statement as they
// stand, so they come from our own code only, never from a service or the
// user; a condition that needs a value takes it as a parameter:
// db.select("words", "*", ["word = ?", word]).
import { expose } from "../runtime/modules.js";
import { Integer } from "../runtime/integer.js";

export const SQLite = (function () {
  const native = view.SQLite_create();
  // path (exactly as given) -> {db, freeBySelf}; a closed entry is null
  const pool = new Map();
  const SQLITE_DONE = 101;

  const isRecordset = (r) => r !== null && typeof r === "object" && !Array.isArray(r);
  // Tests by tag and shape rather than instanceof: values may come from
  // another frame of the page, whose classes are other objects.
  const isBytes = (v) => Object.prototype.toString.call(v) === "[object Uint8Array]";
  function isPlainObject(v) {
    if (v === null || typeof v !== "object") return false;
    const proto = Object.getPrototypeOf(v);
    return proto === null || (Object.getPrototypeOf(proto) === null && proto.constructor && proto.constructor.name === "Object");
  }

  // What SQLite can store: texts, numbers, bytes and NULL; true and false
  // are 1 and 0, anything else its text.
  function bindable(v) {
    if (v === undefined || v === null) return null;
    if (typeof v === "string" || typeof v === "number" || typeof v === "boolean") return v;
    if (isBytes(v)) return v;
    if (typeof v === "symbol") return v.description;
    return String(v);
  }

  // A column name of a data object goes into the statement in brackets; a
  // name that could close them is refused.
  function column(name) {
    if (name === "" || /[\]\0]/.test(name)) throw new Error("not a column name: " + JSON.stringify(name));
    return "[" + name + "]";
  }

  // A condition is a text or [text, values...] whose "?" take the values.
  function condition(where) {
    if (Array.isArray(where)) return { text: where.length ? String(where[0]) : "", params: where.slice(1) };
    return { text: where === undefined || where === null ? "" : String(where), params: [] };
  }

  // The recordset a query left, read row by row and then closed.
  function readRows(wrapper, eachRow) {
    const rs = wrapper.recordset;
    wrapper.recordset = null;
    if (!isRecordset(rs)) return false;
    try {
      const names = [];
      for (let i = 0, n = rs.length; i < n; i++) names.push(rs.name(i, "logical"));
      do eachRow(names, [...rs]);
      while (rs.next());
    } catch (e) {
      console.log("SQLite::DB " + wrapper.path + " : reading rows: " + (e && e.message ? e.message : e));
      return false;
    } finally {
      rs.close();
    }
    return true;
  }

  function deepCopy(v) {
    if (Array.isArray(v)) return v.map(deepCopy);
    if (isPlainObject(v)) {
      const copy = {};
      for (const k of Object.keys(v)) copy[k] = deepCopy(v[k]);
      return copy;
    }
    return v;
  }

  class DB {
    constructor(connection, path) {
      this.db = connection;
      this.path = path;
      this.recordset = null;
      this.error = null; // SQLite's message for the last statement that failed, null after one that ran
    }

    // The native result (a Recordset on its first row, [code, changes], or
    // 1 when a value cannot be bound); null when SQLite refuses the text,
    // with its message in `error`.
    exec(sql, param) {
      this.closeRecordset();
      this.error = null;
      try {
        const params = Array.isArray(param) && param.length > 0 ? param.map(bindable) : undefined;
        return this.db.exec(sql, params);
      } catch (e) {
        this.error = String(e && e.message ? e.message : e);
        console.log("SQLite::DB::exec error " + this.path + " : " + sql);
        console.log(this.error);
        return null;
      }
    }

    // Builds a statement from our own texts and runs it with the values;
    // a bad column name is reported like a failed statement.
    run(build) {
      let statement;
      try {
        statement = build();
      } catch (e) {
        console.log("SQLite::DB " + this.path + " : " + e.message);
        return null;
      }
      return this.exec(statement.sql, statement.params);
    }

    insert(table, data) {
      return this.run(() => {
        const keys = Object.keys(data);
        return {
          sql: "INSERT INTO " + table + " (" + keys.map(column).join(",") + ") VALUES (" + keys.map(() => "?").join(",") + ")",
          params: keys.map((k) => data[k]),
        };
      });
    }

    // false and nothing run without a condition: an update of every row is
    // never meant.
    update(table, data, where) {
      const c = condition(where);
      if (!c.text) return false;
      return this.run(() => {
        const keys = Object.keys(data);
        return {
          sql: "UPDATE " + table + " SET " + keys.map((k) => column(k) + "=?").join(",") + " WHERE " + c.text + ";",
          params: keys.map((k) => data[k]).concat(c.params),
        };
      });
    }

    remove(table, where) {
      const c = condition(where);
      if (!c.text) return false;
      return this.exec("DELETE FROM " + table + " WHERE " + c.text, c.params);
    }

    // Runs the query and keeps its result for asObject, rowAsObject,
    // asModel or asArray; answers the wrapper.
    select(table, field, where = "", other = "") {
      const c = condition(where);
      let sql = "SELECT " + (Array.isArray(field) ? field.join(",") : field) + " FROM " + table;
      if (c.text) sql += " WHERE " + c.text;
      if (other) sql += " " + other;
      this.recordset = this.exec(sql, c.params);
      return this;
    }

    // model: {table, model: {column: value}}; entries holding Integer.MAX
    // (not set) are left out.
    save(model) {
      const entries = Object.entries(model.model).filter(([, v]) => v !== Integer.MAX);
      return this.replaceRow(model.table, Object.fromEntries(entries));
    }

    replaceInto(table, data) {
      if (data === null || typeof data !== "object" || Array.isArray(data)) return false;
      return this.replaceRow(table, data);
    }

    replaceRow(table, data) {
      const result = this.run(() => {
        const keys = Object.keys(data);
        return {
          sql: "REPLACE INTO " + table + " (" + keys.map(column).join(",") + ") VALUES (" + keys.map(() => "?").join(",") + ")",
          params: keys.map((k) => data[k]),
        };
      });
      return Array.isArray(result) && result[0] === SQLITE_DONE;
    }

    // One object per row; null when the query gave no rows or failed.
    asObject() {
      const rows = [];
      return readRows(this, (names, fields) => rows.push(Object.fromEntries(names.map((n, i) => [n, fields[i]])))) ? rows : null;
    }

    // Every row merged into one object, later rows winning.
    rowAsObject() {
      const merged = {};
      return readRows(this, (names, fields) => names.forEach((n, i) => (merged[n] = fields[i]))) ? merged : null;
    }

    // One deep copy of model per row, its model member filled from the row.
    asModel(model) {
      const rows = [];
      const read = readRows(this, (names, fields) => {
        const copy = deepCopy(model);
        copy.model = copy.model || {};
        names.forEach((n, i) => (copy.model[n] = fields[i]));
        rows.push(copy);
      });
      return read ? rows : null;
    }

    asArray() {
      const rows = [];
      return readRows(this, (names, fields) => rows.push(fields)) ? rows : null;
    }

    closeRecordset() {
      if (isRecordset(this.recordset)) this.recordset.close();
      this.recordset = null;
    }

    // The native close code (0: closed).
    close() {
      this.closeRecordset();
      return this.db.close();
    }
  }

  // A connection that reads its file: a wrong key or a file that is no
  // database fails here rather than at the first query of a page.
  function readable(connection) {
    const rs = connection.exec("SELECT count(*) FROM sqlite_master");
    if (isRecordset(rs)) rs.close();
  }

  function open(path, password = "", freeBySelf = false) {
    const pooled = pool.get(path);
    if (pooled) return pooled.db;
    let connection = null;
    try {
      if (typeof path !== "string" || path === "") throw new Error("the path must be a non-empty text");
      connection = native.open(path);
      if (!connection) return null;
      if (password) {
        let keyed = false;
        try {
          keyed = connection.password(String(password));
          if (keyed) readable(connection);
        } catch (e) {
          keyed = false;
        }
        if (!keyed) {
          connection.close();
          console.log("password error");
          return null;
        }
      } else {
        readable(connection);
      }
      const wrapper = new DB(connection, path);
      pool.set(path, { db: wrapper, freeBySelf: !!freeBySelf });
      return wrapper;
    } catch (e) {
      if (connection) connection.close();
      console.log("SQLite Create Error : " + (e && e.message ? e.message : e));
      return null;
    }
  }

  // A new database at path (an existing file of that name is replaced) made
  // by sql; null, and no file left, when any step fails.
  function create(path, sql, password = "", freeBySelf = false) {
    if (typeof path !== "string" || path === "") {
      console.log("SQLite Create Error : the path must be a non-empty text");
      return null;
    }
    // The connection of a file about to be replaced must not live on, nor
    // its journals: SQLite would replay them into the new file.
    if (pool.get(path)) close(pool.get(path).db);
    removeJournals(path);
    let made = false;
    try {
      made = view.fileWrite(path, "");
    } catch (e) {
      made = false;
    }
    if (!made) return null;
    const wrapper = open(path, password, freeBySelf);
    if (wrapper) {
      const result = wrapper.exec(sql);
      if (Array.isArray(result) && result[0] === SQLITE_DONE) return wrapper;
      if (isRecordset(result)) result.close();
      close(wrapper);
    }
    view.fileUnlink(path);
    removeJournals(path);
    return null;
  }

  function removeJournals(path) {
    for (const suffix of ["-journal", "-wal", "-shm"]) {
      try {
        view.fileUnlink(path + suffix);
      } catch (e) {
        // nothing there
      }
    }
  }

  function close(db) {
    const code = db.close();
    if (code !== 0) console.log("SQLite::DB::close error " + db.path + " " + code);
    for (const [path, entry] of pool) {
      if (entry && entry.db === db) {
        pool.set(path, null);
        break;
      }
    }
    return code;
  }

  // Closes every pooled database but those whose owners close them.
  function destroy() {
    console.log("SQLite::destroy");
    for (const [path, entry] of pool) {
      if (!entry || entry.freeBySelf) continue;
      const code = entry.db.close();
      if (code !== 0) console.log("SQLite::DB::close error " + path + " " + code);
      pool.set(path, null);
    }
  }

  return { DB, open, create, close, destroy };
})();

expose({ SQLite });
