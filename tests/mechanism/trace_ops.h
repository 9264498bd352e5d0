// Drawing operations read back from a frame trace: a MoveToEx directly
// followed by a LineTo is one line, as DrawLine issues them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace kelvane::test {

struct Op {
  std::string kind;    // "Line", "Arc", "Ellipse", "MoveToEx", "LineTo", ...
  std::vector<int> v;  // the integer arguments, in trace order

  bool operator==(const Op&) const = default;
};

inline Op ParseTraceLine(const std::string& line) {
  std::istringstream in(line);
  Op op;
  in >> op.kind;
  int n;
  while (in >> n) op.v.push_back(n);
  return op;
}

// One operation per traced call.
inline std::vector<Op> ParseCalls(const std::vector<std::string>& lines) {
  std::vector<Op> calls;
  for (const std::string& line : lines) calls.push_back(ParseTraceLine(line));
  return calls;
}

inline std::vector<Op> ParseOps(const std::vector<std::string>& lines) {
  std::vector<Op> ops;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Op op = ParseTraceLine(lines[i]);
    if (op.kind == "MoveToEx" && i + 1 < lines.size()) {
      Op next = ParseTraceLine(lines[i + 1]);
      if (next.kind == "LineTo") {
        ops.push_back({"Line", {op.v[0], op.v[1], next.v[0], next.v[1]}});
        ++i;
        continue;
      }
    }
    ops.push_back(op);
  }
  return ops;
}

inline Op Line(int x1, int y1, int x2, int y2) {
  return {"Line", {x1, y1, x2, y2}};
}
inline Op ArcOp(int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return {"Arc", {l, t, r, b, xs, ys, xe, ye}};
}
inline Op EllipseOp(int l, int t, int r, int b) {
  return {"Ellipse", {l, t, r, b}};
}

inline std::ostream& operator<<(std::ostream& out, const Op& op) {
  out << op.kind;
  for (int n : op.v) out << ' ' << n;
  return out;
}

}  // namespace kelvane::test
