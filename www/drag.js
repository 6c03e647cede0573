/* The drag library: moves and resizes elements with pointer events (mouse,
   pen and touch), on the Tables and Layout tabs.

   Drag.init(handle, root, resize, minX, maxX, minY, maxY, minW, maxW, minH, maxH)
   makes the handle move (resize false) or resize (resize true) the root
   element (the handle itself when root is null) within the bounds given; a
   bound that is null or missing does not apply. Moving keeps the root's
   left/top, resizing its width/height, in pixels of its inline style.

   The root's callbacks, called with the root as "this":
     onDrag(x, y) or onDrag(width, height)  every frame while the pointer moves
     onDragEnd(x, y)                        after a move
     onResizeEnd(width, height)             after a resize
   A root that has onResizeEnd and is its own handle is also resized from its
   right and bottom edges (the layout page's items).

   A root may carry a behaviour object (root.dragBehaviour) that takes over
   the positioning: press, begin, frame, end, cancel and click, each given the
   drag session. The layout page uses it for multi-selection, snapping and
   guides.

   Frames run in requestAnimationFrame with the latest pointer position, so
   the boxes and whatever onDrag draws follow the pointer without lag; Escape
   during a drag puts everything back. */

import { clamp, pastDragThreshold, resizeEdge } from './snap.js';

/* Follows a pointer over the whole document while a drag lasts. */
export function followPointer(on, move, release) {
  const method = on ? 'addEventListener' : 'removeEventListener';
  document[method]('pointermove', move, true);
  document[method]('pointerup', release, true);
  document[method]('pointercancel', release, true);
}

/* A pointer session (a drag, a rubber band) draws at most one frame a
   display refresh: its frameRequest is the one asked for. */
export function requestSessionFrame(session, frame) {
  if (!session.frameRequest) {
    session.frameRequest = requestAnimationFrame(frame);
  }
}

export function cancelSessionFrame(session) {
  if (session.frameRequest) {
    cancelAnimationFrame(session.frameRequest);
    session.frameRequest = 0;
  }
}

export const Drag = {
  current: null,
  edgeSize: 6,

  init: function (handle, root, resize, minX, maxX, minY, maxY, minW, maxW, minH, maxH) {
    if (!handle) {
      return null;
    }
    var bound = function (value) {
      if (value === null || value === undefined || value === '') {
        return null;
      }
      var n = Number(value);
      return isNaN(n) ? null : n;
    };
    handle.dragConfig = {
      root: root || handle,
      resize: !!resize,
      minX: bound(minX), maxX: bound(maxX), minY: bound(minY), maxY: bound(maxY),
      minW: bound(minW), maxW: bound(maxW), minH: bound(minH), maxH: bound(maxH)
    };
    if (!handle.dragListening) {
      handle.addEventListener('pointerdown', Drag.press);
      handle.addEventListener('dragstart', function (event) {
        event.preventDefault();
      });
      handle.dragListening = true;
    }
    handle.classList.add(resize ? 'dragresizehandle' : 'dragmovehandle');
    return handle;
  },

  clamp: clamp,

  /* Which resize edge of the element the point is on: 'se', 'e', 's' or ''. */
  edgeAt: function (element, clientX, clientY) {
    return resizeEdge(element.getBoundingClientRect(), clientX, clientY, Drag.edgeSize);
  },

  cursorFor: function (mode, edge) {
    if (mode !== 'resize') {
      return 'move';
    }
    return edge === 'e' ? 'ew-resize' : edge === 's' ? 'ns-resize' : 'nwse-resize';
  },

  /* The element's position and size as its inline style gives them, else as laid out. */
  geometry: function (element) {
    var style = element.style;
    var computed = null;
    var read = function (property, fallback) {
      var value = parseFloat(style[property]);
      if (!isNaN(value)) {
        return value;
      }
      computed = computed || getComputedStyle(element);
      value = parseFloat(computed[property]);
      return isNaN(value) ? fallback : value;
    };
    return {
      left: read('left', element.offsetLeft),
      top: read('top', element.offsetTop),
      width: read('width', element.offsetWidth),
      height: read('height', element.offsetHeight)
    };
  },

  press: function (event) {
    if (Drag.current || (event.pointerType === 'mouse' && event.button !== 0)) {
      return;
    }
    var handle = event.currentTarget;
    var config = handle.dragConfig;
    var target = event.target;
    if (!config || (target.closest && target.closest('input, select, textarea, button, a[href]') &&
                    target !== handle)) {
      return;
    }
    var root = config.root;
    var mode = config.resize ? 'resize' : 'move';
    var edge = config.resize ? 'se' : '';
    if (!config.resize && handle === root && typeof root.onResizeEnd === 'function') {
      edge = Drag.edgeAt(root, event.clientX, event.clientY);
      if (edge) {
        mode = 'resize';
      }
    }
    var session = {
      handle: handle,
      root: root,
      config: config,
      behaviour: root.dragBehaviour || Drag.boxBehaviour,
      mode: mode,
      edge: edge,
      pointerId: event.pointerId,
      pointerType: event.pointerType,
      startX: event.clientX,
      startY: event.clientY,
      scrollX: window.scrollX,
      scrollY: window.scrollY,
      clientX: event.clientX,
      clientY: event.clientY,
      altKey: event.altKey,
      shiftKey: event.shiftKey,
      started: false,
      frameRequest: 0
    };
    if (session.behaviour.press && session.behaviour.press(session, event) === false) {
      return;
    }
    event.preventDefault();
    try {
      handle.setPointerCapture(event.pointerId);
    } catch (e) {
      // Pointer capture is a refinement; the document listeners below follow the pointer anyway.
    }
    Drag.current = session;
    followPointer(true, Drag.move, Drag.release);
    handle.addEventListener('lostpointercapture', Drag.lost);
    window.addEventListener('keydown', Drag.key, true);
    window.addEventListener('keyup', Drag.key, true);
    window.addEventListener('scroll', Drag.schedule, true);
  },

  move: function (event) {
    var s = Drag.current;
    if (!s || event.pointerId !== s.pointerId) {
      return;
    }
    s.clientX = event.clientX;
    s.clientY = event.clientY;
    s.altKey = event.altKey;
    s.shiftKey = event.shiftKey;
    if (!s.started) {
      if (!pastDragThreshold(s.clientX, s.clientY, s.startX, s.startY)) {
        return;
      }
      s.started = true;
      var selection = window.getSelection && window.getSelection();
      if (selection && selection.removeAllRanges) {
        selection.removeAllRanges();
      }
      var html = document.documentElement;
      html.classList.add('designerdragging');
      html.style.setProperty('--designer-drag-cursor', Drag.cursorFor(s.mode, s.edge));
      if (s.behaviour.begin) {
        s.behaviour.begin(s);
      }
    }
    event.preventDefault();
    Drag.schedule();
  },

  schedule: function () {
    var s = Drag.current;
    if (s && s.started) {
      requestSessionFrame(s, Drag.frame);
    }
  },

  frame: function () {
    var s = Drag.current;
    if (!s) {
      return;
    }
    s.frameRequest = 0;
    Drag.draw(s);
    Drag.autoScroll(s);
  },

  /* The behaviour's frame at the pointer's offset from where it was
     pressed, the page's scrolling since then included. */
  draw: function (s) {
    // A zoomed view: the pointer's pixels are the box's pixels times the zoom.
    var scale = Drag.scaleOf(s.root);
    var dx = (s.clientX - s.startX + (window.scrollX - s.scrollX)) / scale;
    var dy = (s.clientY - s.startY + (window.scrollY - s.scrollY)) / scale;
    s.behaviour.frame(s, dx, dy);
  },

  /* How many of the window's pixels one of the element's own pixels takes
     (the zoom of the view it is in). */
  scaleOf: function (element) {
    if (!element || !element.offsetWidth) {
      return 1;
    }
    var scale = element.getBoundingClientRect().width / element.offsetWidth;
    return scale > 0 ? scale : 1;
  },

  /* Near the window's top or bottom edge the page scrolls, so a box can be
     taken anywhere on a long page. */
  autoScroll: function (s) {
    var margin = 24;
    var step = 0;
    if (s.clientY > window.innerHeight - margin) {
      step = Math.min(20, s.clientY - (window.innerHeight - margin) + 4);
    } else if (s.clientY < margin) {
      step = -Math.min(20, margin - s.clientY + 4);
    }
    if (step && (step < 0 ? window.scrollY > 0 :
        window.scrollY + window.innerHeight < document.documentElement.scrollHeight)) {
      window.scrollBy(0, step);
    }
  },

  release: function (event) {
    var s = Drag.current;
    if (!s || event.pointerId !== s.pointerId) {
      return;
    }
    cancelSessionFrame(s);
    Drag.finish(s, event);
  },

  lost: function () {
    var s = Drag.current;
    if (s) {
      Drag.finish(s, null);
    }
  },

  finish: function (s, event) {
    Drag.stop(s);
    if (s.started) {
      if (event) {
        s.clientX = event.clientX;
        s.clientY = event.clientY;
      }
      Drag.draw(s);
      s.behaviour.end(s);
    } else if (s.behaviour.click) {
      s.behaviour.click(s, event);
    }
  },

  stop: function (s) {
    Drag.current = null;
    followPointer(false, Drag.move, Drag.release);
    s.handle.removeEventListener('lostpointercapture', Drag.lost);
    window.removeEventListener('keydown', Drag.key, true);
    window.removeEventListener('keyup', Drag.key, true);
    window.removeEventListener('scroll', Drag.schedule, true);
    try {
      if (s.handle.hasPointerCapture && s.handle.hasPointerCapture(s.pointerId)) {
        s.handle.releasePointerCapture(s.pointerId);
      }
    } catch (e) {
      // Already released.
    }
    document.documentElement.classList.remove('designerdragging');
  },

  key: function (event) {
    var s = Drag.current;
    if (!s) {
      return;
    }
    if (event.key === 'Escape' && event.type === 'keydown') {
      event.preventDefault();
      event.stopPropagation();
      cancelSessionFrame(s);
      Drag.stop(s);
      if (s.started && s.behaviour.cancel) {
        s.behaviour.cancel(s);
      }
      return;
    }
    if (event.key === 'Alt' || event.key === 'Shift') {
      event.preventDefault();
      s.altKey = event.altKey;
      s.shiftKey = event.shiftKey;
      Drag.schedule();
    }
  }
};

/* Moves or resizes the root within the bounds given to Drag.init. */
Drag.boxBehaviour = {
  begin: function (s) {
    s.start = Drag.geometry(s.root);
    s.root.classList.add('dragging');
  },
  frame: function (s, dx, dy) {
    var c = s.config;
    var root = s.root;
    var a;
    var b;
    if (s.mode === 'move') {
      a = Math.round(Drag.clamp(s.start.left + dx, c.minX, c.maxX));
      b = Math.round(Drag.clamp(s.start.top + dy, c.minY, c.maxY));
      root.style.left = a + 'px';
      root.style.top = b + 'px';
    } else {
      a = s.edge === 's' ? s.start.width : Math.round(Drag.clamp(s.start.width + dx, c.minW, c.maxW));
      b = s.edge === 'e' ? s.start.height : Math.round(Drag.clamp(s.start.height + dy, c.minH, c.maxH));
      root.style.width = Math.max(1, a) + 'px';
      root.style.height = Math.max(1, b) + 'px';
    }
    s.a = a;
    s.b = b;
    if (typeof root.onDrag === 'function') {
      root.onDrag(a, b);
    }
  },
  end: function (s) {
    var root = s.root;
    root.classList.remove('dragging');
    var callback = s.mode === 'move' ? root.onDragEnd : root.onResizeEnd;
    if (typeof callback === 'function') {
      callback.call(root, s.a, s.b);
    }
  },
  cancel: function (s) {
    var root = s.root;
    root.classList.remove('dragging');
    root.style.left = s.start.left + 'px';
    root.style.top = s.start.top + 'px';
    if (s.mode === 'resize') {
      root.style.width = s.start.width + 'px';
      root.style.height = s.start.height + 'px';
    }
    if (typeof root.onDrag === 'function') {
      root.onDrag(s.start.left, s.start.top);
    }
  }
};

