/* Undo and redo on every designer page.

   The server keeps the working copy's versions; the toolbar's Undo and Redo
   post "programbutton" = "undo" / "redo" and the server applies none of the
   page's other fields with them. The page says what the server can step by
   the buttons it shows: a link when there is a step, a span (disabled)
   when there is none. A tab's own module may keep steps of the page's own
   unsaved changes (Designer.localSteps, the layout page's): those are taken
   back, or done again, first, one at a time, as a desktop designer does; on
   the other pages unsaved changes (moved table boxes) are saved first and
   then undone as one step. */

import { isTypingTarget } from './form.js';
import { Designer, designerSaveThen, designerSubmit, onDesignerChange, setDesignerField,
  setGraphChanged } from './protocol.js';

const HISTORY_BUTTONS = {
  undo: { caption: 'Undo', title: 'Undo the last change (Ctrl+Z)', none: 'Nothing to undo' },
  redo: { caption: 'Redo', title: 'Redo the change undone last (Ctrl+Shift+Z)', none: 'Nothing to redo' }
};

/* Whether the server has a step, as the page came; read before any change
   of the page turns the buttons. */
export function serverHistorySteps() {
  if (!Designer.serverSteps) {
    const undo = document.getElementById('undobutton');
    const redo = document.getElementById('redobutton');
    Designer.serverSteps = {
      undo: !!undo && undo.tagName === 'A',
      redo: !!redo && redo.tagName === 'A'
    };
  }
  return Designer.serverSteps;
}

const local = () => Designer.localSteps;

/* What Undo and Redo would do now: the page's own steps first; a change not
   taken back drops the server's redo steps, as saving it will. */
function historyCan(which) {
  const server = serverHistorySteps();
  const steps = local();
  if (which === 'undo') {
    return (steps && steps.canUndo()) || Designer.dirty || server.undo;
  }
  return (steps && steps.canRedo()) || (!Designer.dirty && server.redo);
}

/* Shows a toolbar button as a link or as a disabled span. */
function setHistoryButton(which, enabled) {
  const button = document.getElementById(which + 'button');
  if (!button || (button.tagName === 'A') === enabled) {
    return;
  }
  const text = HISTORY_BUTTONS[which];
  const replacement = document.createElement(enabled ? 'a' : 'span');
  replacement.id = which + 'button';
  replacement.className = enabled ? 'mainbutton' : 'mainbutton disabledbutton';
  replacement.textContent = text.caption;
  replacement.title = enabled ? text.title : text.none;
  if (enabled) {
    replacement.href = "javascript: mainSubmit('" + which + "');";
    replacement.setAttribute('role', 'button');
  } else {
    replacement.setAttribute('aria-disabled', 'true');
  }
  const focused = document.activeElement === button;
  button.parentNode.replaceChild(replacement, button);
  if (focused) {
    // The keyboard stays in the toolbar: on the button, or on its partner.
    const other = document.getElementById((which === 'undo' ? 'redo' : 'undo') + 'button');
    const next = enabled ? replacement : other && other.tagName === 'A' ? other : null;
    if (next) {
      next.focus();
    }
  }
}

export function updateHistoryButtons() {
  setHistoryButton('undo', historyCan('undo'));
  setHistoryButton('redo', historyCan('redo'));
}

onDesignerChange(updateHistoryButtons);

/* Undo ('undo') or redo ('redo'): a step of the page's own, else the
   server's (unsaved changes of other pages are saved first, so Undo takes
   them back as one step). */
export function designerHistoryStep(which) {
  if (Designer.busy || Designer.submitting || Designer.pointerBusy()) {
    return;
  }
  const steps = local();
  if (steps && (which === 'undo' ? steps.undo() : steps.redo())) {
    return;
  }
  if (!historyCan(which)) {
    return;
  }
  const unsaved = Designer.unsavedWork();
  if (unsaved) {
    if (!window.confirm(unsaved + '\n' + (which === 'undo' ? 'Undo' : 'Redo') + ' anyway? What is not saved is lost.')) {
      return;
    }
    setGraphChanged('');
  }
  setDesignerField('programbutton', which);
  designerSaveThen(designerSubmit);
}

/* Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac), on every
   designer page; inside a text field, a text area or a list the field's own
   keys apply. */
export function designerHistoryKey(event) {
  if (event.defaultPrevented || event.altKey || !(event.ctrlKey || event.metaKey) || !event.key) {
    return;
  }
  const key = event.key.toLowerCase();
  const undo = key === 'z' && !event.shiftKey;
  const redo = key === 'y' || (key === 'z' && event.shiftKey);
  if ((!undo && !redo) || !document.getElementById('programtoolbar')) {
    return;
  }
  if (isTypingTarget(event.target) || Designer.pointerBusy() || (Designer.dialog && Designer.dialog.open)) {
    return;
  }
  event.preventDefault();
  designerHistoryStep(undo ? 'undo' : 'redo');
}
